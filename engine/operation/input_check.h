// Checks of an input record's UV data that the engine relies on before it reads the caller's
// arrays.
#pragma once

#include <nelcore/operation_input.h>
#include <nelcore/uv_data.h>

namespace nelcore
{

// Null when every option of the record lies inside the range validate accepts, else the text of
// the first option outside it (in validate's order). The target box is judged by targetBoxFailure.
const char* optionRangeFailure(const NelOperationInputT& input);

// Null unless the target box is used and one of its sides is shorter than 0.05 (validate's rule;
// entry itself refuses only a box of no extent, see checkOperationData).
const char* targetBoxFailure(const NelOperationInputT& input);

// Null when the mesh's structure is sound, else the text of the first failing rule: arrays
// present for their counts, faces of at least 3 distinct vertices, every vertex index inside the
// vertex array, face ids unique. Reads only inside the arrays the counts describe.
const char* validateUvData(const UvDataT& uv);

// Null when the record is safe to process, else the text of the first failing check: the rules
// of validateUvData, then finite UV coordinates, finite float options, a finite aspect ratio above
// 0 and, when the target box is used, finite corners that span a box of some width and height.
// Unlike validate, it does not judge option ranges.
const char* checkOperationData(const NelOperationInputT& input);

} // namespace nelcore
