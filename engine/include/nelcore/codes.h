// The small vocabularies the engine interface shares: operations, result codes, island flags,
// progress phases and message codes.
#pragma once

namespace nelcore
{

// The operation an input record selects (NelOperationInputT::m_Opcode).
enum NEL_OPCODE
{
    OP_REPORT_VERSION = 0,
    OP_PACK = 1,
    OP_OVERLAP_CHECK = 2,
    OP_MEASURE_AREA = 3,
    OP_VALIDATE_UVS = 4,
    OP_SELECT_SIMILAR = 5,
    OP_ALIGN_SIMILAR = 6,
    OP_GET_ISLANDS_METADATA = 7,
    OP_DISPLAY_UVS = 8,
};

// The result of NelOperationT::entry.
enum NEL_ERRORCODE
{
    SUCCESS = 0,
    GENERAL_ERROR = 1,
    INVALID_ISLANDS = 2,
    NO_SPACE = 3,
    NO_VALID_STATIC_ISLAND = 4,
    MAX_GROUP_COUNT_EXCEEDED = 5,
    CANCELLED = 6,
    PRE_VALIDATION_FAILED = 7,
    DEVICE_NOT_SUPPORTED = 8,
    DEVICE_DOESNT_SUPPORT_GROUPS_TOGETHER = 9,
    NO_UVS = 10,
    NO_SELECTED_UVS = 11,
};

// Bits of the per-island flag array.
enum NEL_ISLAND_FLAG
{
    ISLAND_FLAG_OVERLAPPING = 1,
    ISLAND_FLAG_OUTSIDE_TARGET_BOX = 2,
    ISLAND_FLAG_SIMILAR = 4,
};

// The phase a progress report belongs to.
enum NEL_PROGRESS_CODE
{
    INITIALIZATION = 0,
    TOPOLOGY_ANALYSIS = 1,
    PIXEL_MARGIN_ADJUSTMENT = 2,
    PACKING = 3,
    AREA_MEASUREMENT = 4,
    OVERLAP_CHECK = 5,
    RENDER_PRESENTATION = 6,
    TOPOLOGY_VALIDATION = 7,
    VALIDATION = 8,
    SIMILAR_SELECTION = 9,
    SIMILAR_ALIGNING = 10,
    DONE = 11,
};

// The kind of a message (NelMessageT::m_Code).
enum NEL_MESSAGE_CODE
{
    MSG_PROGRESS_REPORT = 0,
    MSG_INVALID_ISLAND_INDICIES = 1,
    MSG_VERSION = 2,
    MSG_ISLAND_FLAGS = 3,
    MSG_PACK_SOLUTION = 4,
    MSG_AREA = 5,
    MSG_INVALID_FACES = 6,
    MSG_SIMILAR_ISLAND_INDICIES = 7,
    MSG_BENCHMARK = 8,
    MSG_ISLANDS = 9,
    MSG_ISLANDS_METADATA = 10,
};

// Why islands were reported invalid (NelInvalidIslandIndiciesMessageT::m_InvalidityKind).
enum NEL_ISLAND_INVALIDITY_KIND
{
    INVALID_TOPOLOGY = 0,
    INCONSISTENT_PARAMETER = 1,
};

// Island parameters that the faces of one island must agree on (m_ParamIndex of kind 1).
enum NEL_ISLAND_PARAMETER
{
    ISLAND_PARAM_GROUP = 0,
    ISLAND_PARAM_ROTATION_STEP = 1,
    ISLAND_PARAM_LOCK_GROUP = 2,
};

} // namespace nelcore
