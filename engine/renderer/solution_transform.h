// 4x4 column-major float matrices for drawing, and the matrix that places an island as a pack
// solution entry says.
#pragma once

#include <nelcore/records.h>

namespace nelcore
{

// Writes the identity into m (16 floats).
void makeIdentity4x4(float* m);

// out = a * b; out may alias neither a nor b.
void matrixMultiply4x4(const float* a, const float* b, float* out);

// m = m * R, R the counter-clockwise rotation by `angle` radians about the z axis.
void rotate4x4(float* m, float angle);

// The drawing matrix of one island placement: m (reset to the identity first when `reset` is
// set) is right-multiplied by T(postOffset) S(1/divisor) T(offset) T(pivot) R(angle) T(-pivot)
// S(scale), so that a point p goes to postOffset + (offset + pivot + R(angle)(scale p - pivot)) /
// divisor, the order in which every consumer applies a placement.
void solutionTransformMatrix(const NelIslandPackSolutionT& solution, float* m, bool reset);

} // namespace nelcore
