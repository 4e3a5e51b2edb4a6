// Geometry and time values of the host: points, the 4 x 3 affine matrix, validity intervals and
// bit arrays.
#pragma once

#include <climits>
#include <cstddef>
#include <vector>

#pragma GCC visibility push(default)

// Host time in ticks.
using TimeValue = int;
constexpr TimeValue TIME_NegInfinity = INT_MIN; // 0x80000000
constexpr TimeValue TIME_PosInfinity = INT_MAX; // 0x7fffffff

struct Point3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    Point3() = default;
    Point3(float px, float py, float pz) : x(px), y(py), z(pz) {}

    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    Point3 operator+(const Point3& p) const { return {x + p.x, y + p.y, z + p.z}; }
    Point3 operator-(const Point3& p) const { return {x - p.x, y - p.y, z - p.z}; }
    Point3 operator-() const { return {-x, -y, -z}; }
    Point3 operator*(float s) const { return {x * s, y * s, z * s}; }
    bool operator==(const Point3& p) const { return x == p.x && y == p.y && z == p.z; }
    bool operator!=(const Point3& p) const { return !(*this == p); }
};

// Texture coordinates are points as well; the third coordinate is usually 0.
using UVVert = Point3;

// An affine transform of four rows of three: rows 0 to 2 are the images of the x, y and z axes,
// row 3 the translation. Points are row vectors: p' = p * M. The Pre operations put the new
// transform in front of the matrix (M := X * M), so it applies to a point before everything the
// matrix already held; the last Pre operation is the first applied.
class Matrix3
{
public:
    // The identity.
    Matrix3();

    // Makes the matrix the identity.
    void IdentityMatrix();

    // Row i (0 to 3); no bounds check beyond an assertion.
    Point3& operator[](int i);
    const Point3& operator[](int i) const;

    // M := T(t) * M.
    void PreTranslate(const Point3& t);
    // M := S(s) * M, a scale of each axis.
    void PreScale(const Point3& s);
    // M := Rz(angle) * M: a counter-clockwise rotation by `angle` radians about the z axis, so
    // that (1, 0, 0) goes to (cos a, sin a, 0).
    void PreRotateZ(float angle);

    // Matrix product: points transformed by the result go through `*this` first, then `m`.
    Matrix3 operator*(const Matrix3& m) const;

private:
    Point3 m_Rows[4];
};

// The point transformed by the matrix (p * M with p = (x, y, z, 1)).
Point3 operator*(const Point3& p, const Matrix3& m);

// A closed range of times [start, end]. An interval whose start lies after its end is empty.
class Interval
{
public:
    Interval() = default;
    Interval(TimeValue start, TimeValue end) : m_Start(start), m_End(end) {}

    TimeValue Start() const { return m_Start; }
    TimeValue End() const { return m_End; }
    void Set(TimeValue start, TimeValue end) { m_Start = start; m_End = end; }
    void SetInfinite() { Set(TIME_NegInfinity, TIME_PosInfinity); }
    // The empty interval (both ends at negative infinity, like NEVER).
    void SetEmpty() { Set(TIME_NegInfinity, TIME_NegInfinity); }
    // True when t lies inside the interval. NEVER contains no time.
    bool InInterval(TimeValue t) const;
    bool Empty() const;

    // Intersection; an empty result is NEVER.
    Interval operator&(const Interval& other) const;
    Interval& operator&=(const Interval& other) { return *this = *this & other; }
    bool operator==(const Interval& other) const { return m_Start == other.m_Start && m_End == other.m_End; }
    bool operator!=(const Interval& other) const { return !(*this == other); }

private:
    TimeValue m_Start = TIME_NegInfinity;
    TimeValue m_End = TIME_NegInfinity;
};

// Valid at every time.
extern const Interval FOREVER;
// Valid at no time: both ends at negative infinity.
extern const Interval NEVER;

// A resizable array of bits.
class BitArray
{
public:
    BitArray() = default;
    explicit BitArray(std::size_t size) : m_Bits(size, false) {}

    std::size_t GetSize() const { return m_Bits.size(); }
    void SetSize(std::size_t size) { m_Bits.resize(size, false); }
    // Bit i; false for i beyond the size.
    bool operator[](std::size_t i) const { return i < m_Bits.size() && m_Bits[i]; }
    // Sets bit i, growing the array when i is beyond its size.
    void Set(std::size_t i, bool value = true);
    void Clear(std::size_t i) { Set(i, false); }
    void ClearAll() { m_Bits.assign(m_Bits.size(), false); }
    std::size_t NumberSet() const;

private:
    std::vector<bool> m_Bits;
};

#pragma GCC visibility pop
