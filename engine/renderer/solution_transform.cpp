/*
 * Builds column-major 4x4 float matrices; the rotation and the private translate and scale helpers
 * each right-multiply a matrix in place through a temporary product. solutionTransformMatrix
 * chains these right-multiplications, so the factor applied last is the first a point meets.
 */
#include "solution_transform.h"

#include <algorithm>
#include <cmath>

namespace nelcore
{

namespace
{

// The product goes to a temporary first, as matrixMultiply4x4's output must not alias its inputs.
void multiplyInPlace(float* m, const float* right)
{
    float product[16];
    matrixMultiply4x4(m, right, product);
    std::copy(product, product + 16, m);
}

void translate4x4(float* m, float x, float y)
{
    float t[16];
    makeIdentity4x4(t);
    t[12] = x;
    t[13] = y;
    multiplyInPlace(m, t);
}

void scale4x4(float* m, float s)
{
    float t[16];
    makeIdentity4x4(t);
    t[0] = s;
    t[5] = s;
    multiplyInPlace(m, t);
}

} // namespace

void makeIdentity4x4(float* m)
{
    std::fill(m, m + 16, 0.0f);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void matrixMultiply4x4(const float* a, const float* b, float* out)
{
    for (int column = 0; column < 4; ++column)
    {
        for (int row = 0; row < 4; ++row)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
            {
                // In column-major storage a[k * 4 + row] is row `row`, column k of a.
                sum += a[k * 4 + row] * b[column * 4 + k];
            }
            out[column * 4 + row] = sum;
        }
    }
}

void rotate4x4(float* m, float angle)
{
    float r[16];
    makeIdentity4x4(r);
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    r[0] = c;
    r[1] = s;
    r[4] = -s;
    r[5] = c;
    multiplyInPlace(m, r);
}

// With scale 2, angle 0, offset (1, 0), divisor 2 and no post offset, the point (1, 1) becomes (2,
// 2), then (3, 2), then (1.5, 1).
void solutionTransformMatrix(const NelIslandPackSolutionT& solution, float* m, bool reset)
{
    if (reset)
    {
        makeIdentity4x4(m);
    }
    translate4x4(m, solution.m_PostOffset[0], solution.m_PostOffset[1]);
    scale4x4(m, static_cast<float>(1.0 / solution.m_Divisor));
    translate4x4(m, solution.m_Offset[0], solution.m_Offset[1]);
    translate4x4(m, solution.m_Pivot[0], solution.m_Pivot[1]);
    rotate4x4(m, solution.m_Angle);
    translate4x4(m, -solution.m_Pivot[0], -solution.m_Pivot[1]);
    scale4x4(m, solution.m_Scale);
}

} // namespace nelcore
