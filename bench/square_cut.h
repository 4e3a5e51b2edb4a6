// The unit square cut into rectangles: an island set whose best layout is known, since its pieces
// fill the unit square exactly.
#pragma once

#include <algorithm>
#include <random>
#include <vector>

namespace nelcore::bench
{

struct SquarePieceT
{
    double x0, y0, x1, y1;

    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    double area() const { return width() * height(); }
};

// n pieces (n >= 1) of the unit square, made by guillotine cuts: the largest piece (the first of
// equal ones) is split across its longer side at 30 to 70 % of its length.
inline std::vector<SquarePieceT> cutUnitSquare(std::mt19937& rng, int n)
{
    std::vector<SquarePieceT> pieces{{0.0, 0.0, 1.0, 1.0}};
    std::uniform_real_distribution<double> cut(0.3, 0.7);
    while (static_cast<int>(pieces.size()) < n)
    {
        const auto largest = std::max_element(pieces.begin(), pieces.end(), [](const SquarePieceT& a, const SquarePieceT& b) {
            return a.area() < b.area();
        });
        SquarePieceT a = *largest;
        SquarePieceT b = a;
        const double t = cut(rng);
        if (a.width() >= a.height())
        {
            a.x1 = b.x0 = a.x0 + t * a.width();
        }
        else
        {
            a.y1 = b.y0 = a.y0 + t * a.height();
        }
        *largest = a;
        pieces.push_back(b);
    }
    return pieces;
}

} // namespace nelcore::bench
