/*
 * Checks an operation's input before it runs, and each check returns the message of the first
 * failure it meets as a static string, or nullptr when the input passes. optionRangeFailure tests
 * option ranges and enum bounds, and targetBoxFailure tests the target box's minimum size.
 * validateUvData tests the structure of the face and vertex arrays. checkOperationData runs
 * validateUvData and then adds finiteness tests on coordinates, the aspect ratio, the float
 * options and the target box corners. hasDuplicateIndex keeps a sorted scratch list, so it must be
 * fed each index of a face in increasing order.
 */
#include "input_check.h"

#include <nelcore/codes.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace nelcore
{

namespace
{

// Tells whether indices[upTo] already appears among indices[0..upTo). Within one face it must be
// called for upTo = 0, 1, 2 and so on in turn, because from 16 on it relies on scratch holding the
// earlier indices sorted. At upTo 16 scratch is rebuilt from the first 16, so scratch left over
// from an earlier face does no harm.
bool hasDuplicateIndex(const ArrayT<int>& indices, std::size_t upTo, std::vector<int>& scratch)
{
    // Faces are small; a long polygon would make the pairwise scan quadratic.
    constexpr std::size_t pairwiseLimit = 16;
    const int candidate = indices[upTo];
    // For {3, 7, 3} at upTo 2, the candidate 3 matches indices[0] and the result is true.
    if (upTo < pairwiseLimit)
    {
        for (std::size_t i = 0; i < upTo; ++i)
        {
            if (indices[i] == candidate)
            {
                return true;
            }
        }
        return false;
    }
    if (upTo == pairwiseLimit)
    {
        scratch.assign(indices.begin(), indices.begin() + upTo);
        std::sort(scratch.begin(), scratch.end());
    }
    // Binary search in the sorted earlier indices; inserting the candidate at place keeps scratch
    // sorted for the next call.
    auto place = std::lower_bound(scratch.begin(), scratch.end(), candidate);
    if (place != scratch.end() && *place == candidate)
    {
        return true;
    }
    scratch.insert(place, candidate);
    return false;
}

// Written as two comparisons on purpose: a NaN passes, an infinity fails.
bool outsideFiniteRange(float value)
{
    return value < 0.0f || value > FLT_MAX;
}

bool aboveUnsigned(int value, unsigned limit)
{
    // A negative value wraps to a large unsigned number, so this single comparison rejects it
    // along with values above the limit: -1 becomes UINT_MAX, while m_Opcode accepts only 0 to 8.
    return static_cast<unsigned>(value) > limit;
}

} // namespace

// Returns the message of the first option out of range, in the order tested, or nullptr. Float
// options go through outsideFiniteRange, so a NaN is not rejected here; checkOperationData's
// finiteness test rejects it.
const char* optionRangeFailure(const NelOperationInputT& input)
{
    if (input.m_Precision < 1)
        return "Invalid value: m_Precision";
    if (outsideFiniteRange(input.m_Margin))
        return "Invalid value: m_Margin";
    if (outsideFiniteRange(input.m_PixelMargin))
        return "Invalid value: m_PixelMargin";
    if (outsideFiniteRange(input.m_PixelPadding))
        return "Invalid value: m_PixelPadding";
    if (input.m_PixelMarginTextureSize < 64)
        return "Invalid value: m_PixelMarginTextureSize";
    if (input.m_RotationStep < -1)
        return "Invalid value: m_RotationStep";
    if (input.m_HeuristicSearchTime < -1)
        return "Invalid value: m_HeuristicSearchTime";
    if (input.m_HeuristicMaxWaitTime < 0)
        return "Invalid value: m_HeuristicMaxWaitTime";
    if (input.m_PixelMarginAdjustTime < 1)
        return "Invalid value: m_PixelMarginAdjustTime";
    if (input.m_GroupingCompactness < 0.0f || input.m_GroupingCompactness > 1.0f)
        return "Invalid value: m_GroupingCompactness";
    if (outsideFiniteRange(input.m_SimilarityThreshold))
        return "Invalid value: m_SimilarityThreshold";
    if (input.m_TileCount < 0)
        return "Invalid value: m_TileCount";
    if (input.m_TilesInRow < 1)
        return "Invalid value: m_TilesInRow";
    if (outsideFiniteRange(input.m_LockDistance))
        return "Invalid value: m_LockDistance";
    if (input.m_ThreadCount < 0)
        return "Invalid value: m_ThreadCount";
    if (aboveUnsigned(input.m_Opcode, 8))
        return "Invalid value: m_Opcode";
    if (aboveUnsigned(input.m_PixelMarginMethod, 1))
        return "Invalid value: m_PixelMarginMethod";
    if (aboveUnsigned(input.m_FixedScaleStrategy, 2))
        return "Invalid value: m_FixedScaleStrategy";
    if (aboveUnsigned(input.m_PackingMode, 3))
        return "Invalid value: m_PackingMode";
    if (aboveUnsigned(input.m_GroupingMethod, 2))
        return "Invalid value: m_GroupingMethod";
    if (aboveUnsigned(input.m_LockOverlappingMode, 2))
        return "Invalid value: m_LockOverlappingMode";
    if (aboveUnsigned(input.m_TopoAnalysisLevel, 3))
        return "Invalid value: m_TopoAnalysisLevel";
    return nullptr;
}

// Width and height are absolute differences of elements 0 and 2 and of elements 1 and 3, so the
// corners may come in either order. For example, 0.5 and 0.47 give a width of 0.03, which fails.
const char* targetBoxFailure(const NelOperationInputT& input)
{
    if (!input.m_UseTargetBox)
    {
        return nullptr;
    }
    const float width = input.m_TargetBox[0] - input.m_TargetBox[2];
    const float height = input.m_TargetBox[1] - input.m_TargetBox[3];
    if (static_cast<double>(std::fabs(width)) < 0.05 || static_cast<double>(std::fabs(height)) < 0.05)
    {
        return "Both sides of the Target Box should not be smaller than 0.05";
    }
    return nullptr;
}

// Tests structure only, without reading coordinates: a count above zero needs its array, and each
// face needs at least 3 indices, each in [0, m_VertCount) and none repeated. No two faces may
// share an id.
const char* validateUvData(const UvDataT& uv)
{
    if (uv.m_FaceCount > 0 && uv.m_pFaceArray == nullptr)
    {
        return "Invalid value: m_pFaceArray";
    }
    if (uv.m_VertCount > 0 && uv.m_pVertArray == nullptr)
    {
        return "Invalid value: m_pVertArray";
    }
    std::unordered_set<int> faceIds;
    faceIds.reserve(uv.m_FaceCount);
    // One scratch vector serves all faces so its storage is reused; hasDuplicateIndex rebuilds its
    // contents for any face that reaches 16 indices.
    std::vector<int> scratch;
    for (std::size_t f = 0; f < uv.m_FaceCount; ++f)
    {
        const UvFaceT& face = uv.m_pFaceArray[f];
        const ArrayT<int>& indices = face.m_VertIndices;
        if (indices.size() < 3)
        {
            return "UV face with less than 3 vertices encountered";
        }
        for (std::size_t i = 0; i < indices.size(); ++i)
        {
            const int index = indices[i];
            if (index < 0)
            {
                return "Vertex index less than 0 encountered in a UV face";
            }
            // Widening both sides to 64 bits compares the non-negative index with the size_t count
            // without a sign or width mismatch.
            if (static_cast<std::uint64_t>(index) >= static_cast<std::uint64_t>(uv.m_VertCount))
            {
                return "Vertex index greater or equal m_VertCount encountered in a UV face";
            }
            if (hasDuplicateIndex(indices, i, scratch))
            {
                return "Duplicated vertices encountered in a UV face";
            }
        }
        // This runs after the face's indices are checked, so a face with a bad index reports that
        // failure before a repeated id.
        if (!faceIds.insert(face.m_FaceId).second)
        {
            return "Two UV faces with the same id encountered";
        }
    }
    return nullptr;
}

// validateUvData runs first, so m_pVertArray is known to be non-null whenever m_VertCount is
// positive before coordinates are read here.
const char* checkOperationData(const NelOperationInputT& input)
{
    if (const char* failure = validateUvData(input.m_UvData))
    {
        return failure;
    }
    const UvDataT& uv = input.m_UvData;
    for (std::size_t v = 0; v < uv.m_VertCount; ++v)
    {
        const FixedArrayT<float, 2>& coords = uv.m_pVertArray[v].m_UvCoords;
        if (!std::isfinite(coords[0]) || !std::isfinite(coords[1]))
        {
            return "Non-finite UV coordinate encountered";
        }
    }
    // The negated comparison rejects zero and negative ratios.
    if (!std::isfinite(input.m_AspectRatio) || !(input.m_AspectRatio > 0.0f))
    {
        return "Invalid value: m_AspectRatio";
    }
    const struct
    {
        float value;
        const char* failure;
    } options[] = {
        {input.m_Margin, "Invalid value: m_Margin"},
        {input.m_PixelMargin, "Invalid value: m_PixelMargin"},
        {input.m_PixelPadding, "Invalid value: m_PixelPadding"},
        {input.m_GroupingCompactness, "Invalid value: m_GroupingCompactness"},
        {input.m_SimilarityThreshold, "Invalid value: m_SimilarityThreshold"},
        {input.m_LockDistance, "Invalid value: m_LockDistance"},
    };
    // Unlike the range checks in optionRangeFailure, this loop also rejects NaN, because
    // std::isfinite is false for it.
    for (const auto& option : options)
    {
        if (!std::isfinite(option.value))
        {
            return option.failure;
        }
    }
    if (input.m_UseTargetBox)
    {
        const FixedArrayT<float, 4>& box = input.m_TargetBox;
        for (float corner : box.m_Values)
        {
            if (!std::isfinite(corner))
            {
                return "Invalid value: m_TargetBox";
            }
        }
        // validate's 0.05 is a floor for a box drawn in UV units; the modifier sends the box of a
        // texture narrower than tall with its width already multiplied by the aspect ratio (a
        // 256 x 8192 texture gives 1/32), which packs like any other. Only a box of no width or
        // height holds nothing.
        if (box[0] == box[2] || box[1] == box[3])
        {
            return "Invalid value: m_TargetBox";
        }
    }
    return nullptr;
}

} // namespace nelcore
