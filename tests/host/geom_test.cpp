/*
 * Tests the host SDK's Matrix3 and Interval. Points are multiplied on the left (p * m), and each
 * Pre call adds a step that a point goes through before all the earlier ones. The Matrix3 results
 * are checked against the placement written out by hand, and products are checked to chain left to
 * right. Interval intersection is tested along with the FOREVER and NEVER constants.
 */
#include <hostsdk/geom.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// The fields are listed in the order in which placeByFormula applies them.
struct PlacementCase
{
    float scale, angle, pivotX, pivotY, offsetX, offsetY, divisor, postX, postY;
};

// The placement written out: scale, rotate about the pivot, offset, divide, post-offset.
Point3 placeByFormula(const PlacementCase& c, Point3 p)
{
    // Scales first, then shifts so that the pivot sits at the origin for the rotation.
    const float qx = p.x * c.scale - c.pivotX;
    const float qy = p.y * c.scale - c.pivotY;
    // A counterclockwise rotation by angle, followed by the shift back to the pivot.
    const float rx = c.pivotX + qx * std::cos(c.angle) - qy * std::sin(c.angle);
    const float ry = c.pivotY + qx * std::sin(c.angle) + qy * std::cos(c.angle);
    // z passes through unchanged.
    return Point3((rx + c.offsetX) / c.divisor + c.postX, (ry + c.offsetY) / c.divisor + c.postY, p.z);
}

} // namespace

// Pre operations stack up in reverse: the last one given is the first a point goes through.
TEST(Matrix3, PreOperationsApplyInReverseOrderOfTheCalls)
{
    // The cases are the identity, a quarter turn with a divisor of 2, and a negative turn about a
    // pivot with a divisor of 3.
    const PlacementCase cases[] = {
        {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f},
        {0.5f, 1.5707964f, 0.25f, 0.5f, 0.1f, -0.2f, 2.0f, 1.0f, 0.0f},
        {2.0f, -0.7f, -1.0f, 3.0f, 0.0f, 0.5f, 3.0f, 0.0f, 2.0f},
    };
    const Point3 points[] = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0.3f, -0.8f, 0.5f)};
    for (const PlacementCase& c : cases)
    {
        Matrix3 m;
        m.IdentityMatrix();
        // The calls run from the last step back to the first, so the post-offset, given first, is
        // applied to a point last.
        m.PreTranslate(Point3(c.postX, c.postY, 0));
        m.PreScale(Point3(1 / c.divisor, 1 / c.divisor, 1));
        m.PreTranslate(Point3(c.offsetX, c.offsetY, 0));
        m.PreTranslate(Point3(c.pivotX, c.pivotY, 0));
        m.PreRotateZ(c.angle);
        m.PreTranslate(Point3(-c.pivotX, -c.pivotY, 0));
        m.PreScale(Point3(c.scale, c.scale, 1));
        for (const Point3& p : points)
        {
            const Point3 expected = placeByFormula(c, p);
            const Point3 got = p * m;
            EXPECT_NEAR(got.x, expected.x, 1e-5f);
            EXPECT_NEAR(got.y, expected.y, 1e-5f);
            EXPECT_NEAR(got.z, expected.z, 1e-6f);
        }
    }
}

TEST(Matrix3, RotationIsCounterClockwiseAndProductsChainLeftToRight)
{
    Matrix3 rotate;
    rotate.PreRotateZ(1.5707964f);
    // A quarter turn takes (1, 0) to (0, 1), which is counterclockwise.
    const Point3 turned = Point3(1, 0, 0) * rotate;
    EXPECT_NEAR(turned.x, 0.0f, 1e-6f);
    EXPECT_NEAR(turned.y, 1.0f, 1e-6f);

    Matrix3 move;
    move.PreTranslate(Point3(2, 0, 0));
    const Point3 p(1, 0, 0);
    // Rotating first gives (0, 1), and the move then adds 2 to x, giving (2, 1).
    const Point3 rotateThenMove = p * (rotate * move);
    EXPECT_NEAR(rotateThenMove.x, 2.0f, 1e-6f);
    EXPECT_NEAR(rotateThenMove.y, 1.0f, 1e-6f);
    // Moving first gives (3, 0), and the quarter turn then gives (0, 3).
    const Point3 moveThenRotate = p * (move * rotate);
    EXPECT_NEAR(moveThenRotate.x, 0.0f, 1e-5f);
    EXPECT_NEAR(moveThenRotate.y, 3.0f, 1e-5f);
}

TEST(Interval, IntersectionAndTheTwoNamedIntervals)
{
    // FOREVER spans the whole int range, while NEVER starts and ends at the lowest int.
    EXPECT_EQ(FOREVER.Start(), static_cast<int>(0x80000000));
    EXPECT_EQ(FOREVER.End(), 0x7fffffff);
    EXPECT_EQ(NEVER.Start(), static_cast<int>(0x80000000));
    EXPECT_EQ(NEVER.End(), static_cast<int>(0x80000000));
    EXPECT_EQ(FOREVER & Interval(0, 10), Interval(0, 10));
    EXPECT_EQ(Interval(0, 10) & Interval(5, 20), Interval(5, 10));
    // Intervals that do not meet intersect to NEVER.
    EXPECT_EQ(Interval(0, 10) & Interval(11, 20), NEVER);
    EXPECT_EQ(FOREVER & NEVER, NEVER);
    EXPECT_FALSE(NEVER.InInterval(TIME_NegInfinity));
    EXPECT_TRUE(FOREVER.InInterval(0));
}
