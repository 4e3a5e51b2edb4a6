#include "engine/geometry/ring_validity.h"

#include <boost/geometry.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>
#include <vector>

namespace bg = boost::geometry;

namespace nelcore
{

namespace
{

// Rings of at least this many points are checked by the sweep; Boost.Geometry's own check is
// quick on shorter ones.
constexpr std::size_t kSweptRingPoints = 256;

// Error-free transformations: the rounded result and the exact rounding error.
void twoSum(double a, double b, double& sum, double& error)
{
    sum = a + b;
    const double bVirtual = sum - a;
    const double aVirtual = sum - bVirtual;
    error = (a - aVirtual) + (b - bVirtual);
}

void twoProduct(double a, double b, double& product, double& error)
{
    product = a * b;
    error = std::fma(a, b, -product);
}

// The sign of the exact sum of the terms, by growing a non-overlapping expansion term by term.
int exactSign(const double* terms, std::size_t count)
{
    double expansion[32];
    std::size_t length = 0;
    for (std::size_t t = 0; t < count; ++t)
    {
        double carry = terms[t];
        std::size_t kept = 0;
        for (std::size_t i = 0; i < length; ++i)
        {
            double error = 0.0;
            twoSum(carry, expansion[i], carry, error);
            if (error != 0.0)
            {
                expansion[kept++] = error;
            }
        }
        if (carry != 0.0)
        {
            expansion[kept++] = carry;
        }
        length = kept;
    }
    // The last component is the largest in magnitude and decides the sign.
    return length == 0 ? 0 : (expansion[length - 1] > 0.0 ? 1 : -1);
}

struct EdgeT
{
    PointT lo;  // the end first in (x, y) order
    PointT hi;
    std::size_t index;
};

// The sweep's order of the edges that a vertical line crosses, bottom to top. Meaningful while no
// two of them meet; a comparison that finds a meeting notes it, and the sweep stops.
struct BelowT
{
    const std::vector<EdgeT>* edges;
    bool* met;

    bool operator()(std::size_t a, std::size_t b) const
    {
        if (a == b)
        {
            return false;
        }
        const EdgeT& ea = (*edges)[a];
        const EdgeT& eb = (*edges)[b];
        int side = 0;
        if (samePoint(ea.lo, eb.lo))
        {
            // Two edges leaving one corner: the one whose far end lies right of the other is below.
            side = orientation(eb.lo, eb.hi, ea.hi);
        }
        else if (lexLess(eb.lo, ea.lo))
        {
            side = orientation(eb.lo, eb.hi, ea.lo);
        }
        else
        {
            side = -orientation(ea.lo, ea.hi, eb.lo);
        }
        if (side == 0)
        {
            // An edge starts on another, or two edges from one corner run along each other.
            *met = true;
            return a < b;
        }
        return side < 0;
    }
};

class RingSweepT
{
public:
    explicit RingSweepT(std::vector<PointT> corners) : m_Corners(std::move(corners)) {}

    bool anyMeeting()
    {
        const std::size_t n = m_Corners.size();
        if (hasSpike())
        {
            return true;
        }
        m_Edges.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            const PointT& a = m_Corners[i];
            const PointT& b = m_Corners[(i + 1) % n];
            m_Edges.push_back(lexLess(a, b) ? EdgeT{a, b, i} : EdgeT{b, a, i});
        }
        // The corners in sweep order; each is where its two edges start or end.
        std::vector<std::size_t> order(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            order[i] = i;
        }
        std::sort(order.begin(), order.end(),
                  [&](std::size_t l, std::size_t r) { return lexLess(m_Corners[l], m_Corners[r]); });
        bool met = false;
        std::set<std::size_t, BelowT> status(BelowT{&m_Edges, &met});
        std::vector<std::set<std::size_t, BelowT>::iterator> where(n, status.end());
        for (std::size_t k = 0; k < n; ++k)
        {
            const std::size_t corner = order[k];
            // A point the ring passes twice: it touches itself there.
            if (k > 0 && samePoint(m_Corners[order[k - 1]], m_Corners[corner]))
            {
                return true;
            }
            const std::size_t edges[2] = {(corner + n - 1) % n, corner};
            // The edges that end at the corner leave before those that start there.
            for (std::size_t edge : edges)
            {
                if (samePoint(m_Edges[edge].hi, m_Corners[corner]) && leaves(where[edge], status))
                {
                    return true;
                }
            }
            for (std::size_t edge : edges)
            {
                if (!samePoint(m_Edges[edge].lo, m_Corners[corner]))
                {
                    continue;
                }
                const auto it = status.insert(edge).first;
                if (met)
                {
                    return true;
                }
                where[edge] = it;
                if ((it != status.begin() && meet(*std::prev(it), *it)) ||
                    (std::next(it) != status.end() && meet(*it, *std::next(it))))
                {
                    return true;
                }
            }
        }
        return false;
    }

private:
    // Takes the edge out of the sweep; true when the edges it kept apart meet.
    template <typename Status> bool leaves(typename Status::iterator it, Status& status) const
    {
        const bool meeting =
            it != status.begin() && std::next(it) != status.end() && meet(*std::prev(it), *std::next(it));
        status.erase(it);
        return meeting;
    }

    bool neighbours(std::size_t a, std::size_t b) const
    {
        const std::size_t n = m_Corners.size();
        return (a + 1) % n == b || (b + 1) % n == a;
    }

    // Whether two edges that are not neighbours along the ring share a point.
    bool meet(std::size_t a, std::size_t b) const
    {
        if (neighbours(a, b))
        {
            return false;
        }
        const EdgeT& ea = m_Edges[a];
        const EdgeT& eb = m_Edges[b];
        const int o1 = orientation(ea.lo, ea.hi, eb.lo);
        const int o2 = orientation(ea.lo, ea.hi, eb.hi);
        if (o1 == 0 && o2 == 0)
        {
            return !(lexLess(ea.hi, eb.lo) || lexLess(eb.hi, ea.lo));
        }
        const int o3 = orientation(eb.lo, eb.hi, ea.lo);
        const int o4 = orientation(eb.lo, eb.hi, ea.hi);
        return o1 * o2 <= 0 && o3 * o4 <= 0;
    }

    // A corner whose two edges lie on one line and point back over each other.
    bool hasSpike() const
    {
        const std::size_t n = m_Corners.size();
        for (std::size_t i = 0; i < n; ++i)
        {
            const PointT& p = m_Corners[(i + n - 1) % n];
            const PointT& c = m_Corners[i];
            const PointT& q = m_Corners[(i + 1) % n];
            const double dot = (c.x() - p.x()) * (q.x() - c.x()) + (c.y() - p.y()) * (q.y() - c.y());
            if (orientation(p, c, q) == 0 && dot < 0.0)
            {
                return true;
            }
        }
        return false;
    }

    std::vector<PointT> m_Corners;
    std::vector<EdgeT> m_Edges;
};

} // namespace

int orientation(const PointT& a, const PointT& b, const PointT& c)
{
    const double acx = a.x() - c.x(), bcx = b.x() - c.x();
    const double acy = a.y() - c.y(), bcy = b.y() - c.y();
    const double left = acx * bcy;
    const double right = acy * bcx;
    const double det = left - right;
    // The bound on the rounding of the products and the difference, for inputs whose differences
    // were exact; the exact evaluation below settles everything within it.
    const double bound = 3.3306690738754716e-16 * (std::abs(left) + std::abs(right));
    if (det > bound)
    {
        return 1;
    }
    if (-det > bound)
    {
        return -1;
    }
    // det = (ax - cx)(by - cy) - (ay - cy)(bx - cx) with each difference split into its rounded
    // value and error, every product split the same way: sixteen exact terms.
    double dx[2][2], dy[2][2];
    twoSum(a.x(), -c.x(), dx[0][0], dx[0][1]);
    twoSum(b.x(), -c.x(), dx[1][0], dx[1][1]);
    twoSum(a.y(), -c.y(), dy[0][0], dy[0][1]);
    twoSum(b.y(), -c.y(), dy[1][0], dy[1][1]);
    double terms[16];
    std::size_t count = 0;
    for (int i = 0; i < 2; ++i)
    {
        for (int j = 0; j < 2; ++j)
        {
            twoProduct(dx[0][i], dy[1][j], terms[count], terms[count + 1]);
            count += 2;
            twoProduct(-dy[0][i], dx[1][j], terms[count], terms[count + 1]);
            count += 2;
        }
    }
    return exactSign(terms, count);
}

bool ringIsSimple(const RingT& ring, bool repeatsAllowed)
{
    std::vector<PointT> corners;
    corners.reserve(ring.size());
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
    {
        if (!corners.empty() && samePoint(corners.back(), ring[i]))
        {
            if (!repeatsAllowed)
            {
                return false;
            }
            continue;
        }
        corners.push_back(ring[i]);
    }
    while (corners.size() > 1 && samePoint(corners.back(), corners.front()))
    {
        if (!repeatsAllowed)
        {
            return false;
        }
        corners.pop_back();
    }
    if (corners.size() < 3)
    {
        return false;
    }
    return !RingSweepT(std::move(corners)).anyMeeting();
}

RingFaultT ringFault(const RingT& ring)
{
    if (ring.size() < kSweptRingPoints)
    {
        bg::validity_failure_type failure = bg::no_failure;
        if (bg::is_valid(ring, failure))
        {
            return RingFaultT::NONE;
        }
        return failure == bg::failure_wrong_orientation ? RingFaultT::WRONG_ORIENTATION : RingFaultT::OTHER;
    }
    const bool finite = std::all_of(ring.begin(), ring.end(),
                                    [](const PointT& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); });
    if (!finite || !samePoint(ring.front(), ring.back()) || !ringIsSimple(ring, true))
    {
        return RingFaultT::OTHER;
    }
    const double area = bg::area(ring);
    if (area > 0.0)
    {
        return RingFaultT::NONE;
    }
    return area < 0.0 ? RingFaultT::WRONG_ORIENTATION : RingFaultT::OTHER;
}

} // namespace nelcore
