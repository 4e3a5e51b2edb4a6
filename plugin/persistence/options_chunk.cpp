/*
 * Serializes the packer options record into the options chunk and reads it back from any data
 * revision, using one table, sceneFieldTable, that lists every stored field in stored order
 * together with the span of revisions that store it. Writing and loading both skip the fields
 * whose span does not hold the target revision, so the table alone fixes the byte layout of each
 * revision. Loading also range-checks enumerations and sets aside the early lock flag. For older
 * revisions, the options record then fills in migration defaults.
 */
#include "options_chunk.h"

#include "scene_chunks.h"

#include <stdexcept>

namespace nelmora
{

namespace
{

// The kind chooses which member pointer is used and how many bytes are read: Int, Enum and Float
// take four, Bool, LockFlag and IgnoredByte one.
enum class SceneValueKindT
{
    Int,
    Enum,        // an int that must lie in 0..last
    Bool,
    Float,
    LockFlag,    // the on/off lock of revisions 1..3, in the place of lockOverlappingMode
    IgnoredByte, // a byte of revision 1 after rotationStep that carries nothing
};

// One stored field: its kind, the revisions that store it and the option it fills.
struct SceneFieldT
{
    SceneValueKindT kind;
    int firstRevision;
    int lastRevision;
    // Only the pointer that matches `kind` is set; LockFlag and IgnoredByte entries have all three
    // null.
    int PackerOptionsT::*intField;
    bool PackerOptionsT::*boolField;
    float PackerOptionsT::*floatField;
    // Highest allowed value of an Enum field; 0 for every other kind.
    int last;
};

using O = PackerOptionsT;

// The helpers set lastRevision to currentDataRevision, so a field once added stays in every later
// revision.
constexpr SceneFieldT intField(int PackerOptionsT::*field, int firstRevision = 1)
{
    return {SceneValueKindT::Int, firstRevision, currentDataRevision, field, nullptr, nullptr, 0};
}

// `last` comes before `firstRevision`: enumField(&O::fixedScaleStrategy, 2, 9) accepts 0..2 and is
// stored from revision 9 on.
constexpr SceneFieldT enumField(int PackerOptionsT::*field, int last, int firstRevision = 1)
{
    return {SceneValueKindT::Enum, firstRevision, currentDataRevision, field, nullptr, nullptr, last};
}

constexpr SceneFieldT boolField(bool PackerOptionsT::*field, int firstRevision = 1)
{
    return {SceneValueKindT::Bool, firstRevision, currentDataRevision, nullptr, field, nullptr, 0};
}

constexpr SceneFieldT floatField(float PackerOptionsT::*field, int firstRevision = 1)
{
    return {SceneValueKindT::Float, firstRevision, currentDataRevision, nullptr, nullptr, field, 0};
}

// Every stored field of every revision in stored order; a revision holds the fields whose
// revision span holds it.
constexpr SceneFieldT sceneFieldTable[] = {
    enumField(&O::multiObjectPackMode, 1),
    boolField(&O::renderResult, 7),
    boolField(&O::alwaysShowSummary, 7),
    intField(&O::deviceIndex),
    intField(&O::mapChannel),
    intField(&O::threadCount),
    floatField(&O::margin),
    intField(&O::precision),
    boolField(&O::rotationEnable),
    boolField(&O::prerotDisable),
    intField(&O::rotationStep),
    {SceneValueKindT::IgnoredByte, 1, 1, nullptr, nullptr, nullptr, 0},
    enumField(&O::selectionMode, 2),
    boolField(&O::fixedScale, 2),
    enumField(&O::fixedScaleStrategy, 2, 9),
    boolField(&O::normalizeIslands, 8),
    {SceneValueKindT::LockFlag, 1, 3, nullptr, nullptr, nullptr, 0},
    enumField(&O::lockOverlappingMode, 2, 4),
    boolField(&O::lockIslandsByMaterialId, 10),
    floatField(&O::lockDistance, 9),
    enumField(&O::packingMode, 3),
    intField(&O::tileCount, 2),
    intField(&O::tilesInRow),
    enumField(&O::groupingMethod, 5),
    floatField(&O::groupingCompactness, 6),
    floatField(&O::similarityThreshold, 6),
    intField(&O::pixelMargin),
    intField(&O::pixelPadding),
    enumField(&O::pixelMarginMethod, 1, 5),
    intField(&O::pixelMarginAdjustTime),
    boolField(&O::heuristicEnable),
    intField(&O::heuristicSearchTime),
    intField(&O::heuristicMaxWaitTime, 5),
    boolField(&O::advancedHeuristic),
    boolField(&O::lockDimensions),
    intField(&O::textureWidth),
    intField(&O::textureHeight),
    boolField(&O::adjustUvMapToTexture),
    intField(&O::udimTileX, 3),
    intField(&O::udimTileY, 3),
    floatField(&O::packingBoxCornerX1, 3),
    floatField(&O::packingBoxCornerY1, 3),
    floatField(&O::packingBoxCornerX2, 3),
    floatField(&O::packingBoxCornerY2, 3),
};

// Both ends are inclusive: the LockFlag span 1..3 is read for revision 3 but not for revision 4.
bool stores(const SceneFieldT& field, int revision)
{
    return field.firstRevision <= revision && revision <= field.lastRevision;
}

} // namespace

void writeOptionsChunk(ISave* isave, const PackerOptionsT& options)
{
    isave->BeginChunk(CHUNK_OPTIONS);
    ChunkWriterT writer(isave);
    for (const SceneFieldT& field : sceneFieldTable)
    {
        if (!stores(field, currentDataRevision))
        {
            continue;
        }
        switch (field.kind)
        {
        case SceneValueKindT::Int:
        case SceneValueKindT::Enum:
            writer.writeInt(options.*field.intField);
            break;
        case SceneValueKindT::Bool:
            writer.writeBool(options.*field.boolField);
            break;
        case SceneValueKindT::Float:
            writer.writeFloat(options.*field.floatField);
            break;
        // These kinds fill no member of the options record, so the switch writes nothing for them.
        case SceneValueKindT::LockFlag:
        case SceneValueKindT::IgnoredByte:
            break;
        }
    }
    isave->EndChunk();
}

void loadOptionsRevision(ILoad* iload, int revision, PackerOptionsT& options)
{
    // Checked before the chunk is opened, so a bad revision consumes nothing from `iload`.
    if (revision < 1 || revision > currentDataRevision)
    {
        throw std::runtime_error("Unexpected data revision encountered");
    }
    openChunk(iload);
    if (iload->CurChunkID() != CHUNK_OPTIONS)
    {
        throw InvalidDataFormatExceptionT();
    }
    // Built after the id check, so its byte count is the length of this options chunk.
    ChunkReaderT reader(iload);
    // Stays false for any revision outside the LockFlag span and is still handed to migration.
    bool lockOverlapping = false;
    for (const SceneFieldT& field : sceneFieldTable)
    {
        if (!stores(field, revision))
        {
            continue;
        }
        switch (field.kind)
        {
        case SceneValueKindT::Int:
            options.*field.intField = reader.readInt();
            break;
        case SceneValueKindT::Enum:
        {
            // An enumeration indexes tables and combo lists later: refuse what none of them has.
            const int value = reader.readInt();
            // For selectionMode (last 2), a stored 3 or -1 throws and leaves the option unchanged.
            if (value < 0 || value > field.last)
            {
                throw InvalidDataFormatExceptionT();
            }
            options.*field.intField = value;
            break;
        }
        case SceneValueKindT::Bool:
            options.*field.boolField = reader.readBool();
            break;
        case SceneValueKindT::Float:
            options.*field.floatField = reader.readFloat();
            break;
        case SceneValueKindT::LockFlag:
            lockOverlapping = reader.readBool();
            break;
        case SceneValueKindT::IgnoredByte:
            // Read and dropped only so that the following fields of revision 1 line up.
            reader.readByte();
            break;
        }
    }
    closeChunk(iload);
    // Only older revisions get migration defaults; the current revision is taken exactly as
    // stored.
    if (revision < currentDataRevision)
    {
        options.applyMigrationDefaults(revision, lockOverlapping);
    }
}

} // namespace nelmora
