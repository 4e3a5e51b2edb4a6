/*
 * Implements the host's affine matrix, time intervals and bit arrays. Products and the Pre
 * operations compose transforms on row-vector points, with row 3 as the translation. An interval
 * is empty when its start lies after its end or when it equals NEVER, and intersection returns
 * every empty result as NEVER.
 */
#include <hostsdk/geom.h>

#include <algorithm>
#include <cassert>
#include <cmath>

const Interval FOREVER(TIME_NegInfinity, TIME_PosInfinity);
const Interval NEVER(TIME_NegInfinity, TIME_NegInfinity);

Matrix3::Matrix3()
{
    IdentityMatrix();
}

void Matrix3::IdentityMatrix()
{
    m_Rows[0] = Point3(1.0f, 0.0f, 0.0f);
    m_Rows[1] = Point3(0.0f, 1.0f, 0.0f);
    m_Rows[2] = Point3(0.0f, 0.0f, 1.0f);
    m_Rows[3] = Point3(0.0f, 0.0f, 0.0f);
}

Point3& Matrix3::operator[](int i)
{
    assert(i >= 0 && i < 4);
    return m_Rows[i];
}

const Point3& Matrix3::operator[](int i) const
{
    assert(i >= 0 && i < 4);
    return m_Rows[i];
}

Matrix3 Matrix3::operator*(const Matrix3& m) const
{
    // The linear rows map through m's linear part; the translation row maps as a point.
    Matrix3 product;
    for (int r = 0; r < 3; ++r)
    {
        const Point3& a = m_Rows[r];
        product.m_Rows[r] = m.m_Rows[0] * a.x + m.m_Rows[1] * a.y + m.m_Rows[2] * a.z;
    }
    product.m_Rows[3] = m_Rows[3] * m;
    return product;
}

void Matrix3::PreTranslate(const Point3& t)
{
    // T * M: the translation enters through M's linear part.
    m_Rows[3] = m_Rows[3] + m_Rows[0] * t.x + m_Rows[1] * t.y + m_Rows[2] * t.z;
}

void Matrix3::PreScale(const Point3& s)
{
    // Scaling row i scales axis i before the rest of M: s = (2, 1, 1) doubles row 0 and leaves the
    // translation row alone.
    m_Rows[0] = m_Rows[0] * s.x;
    m_Rows[1] = m_Rows[1] * s.y;
    m_Rows[2] = m_Rows[2] * s.z;
}

void Matrix3::PreRotateZ(float angle)
{
    // Rz has rows (c, s, 0), (-s, c, 0), (0, 0, 1); only rows 0 and 1 of Rz * M change.
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Copies are needed because row 0 is overwritten before row 1's new value reads it.
    const Point3 row0 = m_Rows[0];
    const Point3 row1 = m_Rows[1];
    m_Rows[0] = row0 * c + row1 * s;
    m_Rows[1] = row1 * c - row0 * s;
}

Point3 operator*(const Point3& p, const Matrix3& m)
{
    return m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3];
}

bool Interval::InInterval(TimeValue t) const
{
    return !Empty() && t >= m_Start && t <= m_End;
}

bool Interval::Empty() const
{
    // NEVER has equal ends, so only the equality test makes it empty; a default-constructed
    // Interval equals NEVER too.
    return m_Start > m_End || *this == NEVER;
}

Interval Interval::operator&(const Interval& other) const
{
    if (Empty() || other.Empty())
    {
        return NEVER;
    }
    const Interval result(std::max(m_Start, other.m_Start), std::min(m_End, other.m_End));
    // Disjoint inputs such as [0, 10] and [20, 30] give (20, 10), which is returned as NEVER.
    return result.m_Start > result.m_End ? NEVER : result;
}

void BitArray::Set(std::size_t i, bool value)
{
    if (i >= m_Bits.size())
    {
        // Set(5) on an array of size 2 grows it to 6, with bits 2 to 4 false.
        m_Bits.resize(i + 1, false);
    }
    m_Bits[i] = value;
}

std::size_t BitArray::NumberSet() const
{
    return static_cast<std::size_t>(std::count(m_Bits.begin(), m_Bits.end(), true));
}
