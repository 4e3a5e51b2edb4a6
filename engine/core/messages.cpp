/*
 * Builds the byte records of the engine's messages. Every message carries a code set by its
 * constructor. serialize writes the common header, asks the concrete type's serializeSpecific for
 * the body, then patches the length field once the body size is known. The constructors come in
 * copying and moving forms for their array payloads. Each serializeSpecific writes its fields
 * through the little-endian writers in a fixed order that readers of the record must match.
 */
#include <nelcore/messages.h>

#include "byte_writer.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace nelcore
{

NelMessageT::NelMessageT(int code) : m_Code(code) {}

NelMessageT::~NelMessageT() = default;

// Messages built with new are released here; a null pointer is a no-op, as for any delete.
void NelMessageT::destroy(NelMessageT* message)
{
    delete message;
}

ArrayT<char> NelMessageT::serialize() const
{
    std::ostringstream out;
    // The body size is unknown until serializeSpecific has run, so four placeholder bytes hold the
    // slot.
    writeInt32(out, 0);  // the length, filled in once the body is written
    writeInt32(out, m_Code);
    serializeSpecific(out);
    std::string bytes = out.str();

    std::ostringstream length;
    // The length counts everything after itself, code included. An area message is 12 bytes in
    // all, so its length field holds 8.
    writeLow32(length, bytes.size() - 4);
    bytes.replace(0, 4, length.str());

    // Sized first, so the copy below writes into value-initialised slots rather than past the end.
    ArrayT<char> record(bytes.size());
    std::copy(bytes.begin(), bytes.end(), record.begin());
    return record;
}

NelProgressReportMessageT::NelProgressReportMessageT(int progressCode, int progressSize, const int* progressArray,
                                                     int secondsLeft, int iterationCount)
    : NelMessageT(MSG_PROGRESS_REPORT), m_ProgressCode(progressCode),
      m_ProgressSize(std::clamp(progressSize, 0, MAX_VALUES)), m_ProgressArray{}, m_SecondsLeft(secondsLeft),
      m_IterationCount(iterationCount)
{
    // A null source copies nothing, whatever count was given. The clamp above already limits the
    // count to the range 0 through MAX_VALUES; for example, -3 becomes 0.
    if (progressArray == nullptr)
    {
        m_ProgressSize = 0;
    }
    // Slots past m_ProgressSize stay zero from the value-initialised array.
    std::copy(progressArray, progressArray + m_ProgressSize, m_ProgressArray);
}

void NelProgressReportMessageT::serializeSpecific(std::ostream& out) const
{
    writeInt32(out, m_ProgressCode);
    writeInt32(out, m_ProgressSize);
    // Only the live values are written, so the record length varies with the count.
    for (int i = 0; i < m_ProgressSize; ++i)
    {
        writeInt32(out, m_ProgressArray[i]);
    }
    writeInt32(out, m_SecondsLeft);
    writeInt32(out, m_IterationCount);
}

// Copies the caller's indices; the rvalue overload below takes them over instead.
NelInvalidIslandIndiciesMessageT::NelInvalidIslandIndiciesMessageT(int invalidityKind, int paramIndex,
                                                                   const ArrayT<int>& islandIndices)
    : NelMessageT(MSG_INVALID_ISLAND_INDICIES), m_InvalidityKind(invalidityKind), m_ParamIndex(paramIndex),
      m_IslandIndices(islandIndices)
{
}

NelInvalidIslandIndiciesMessageT::NelInvalidIslandIndiciesMessageT(int invalidityKind, int paramIndex,
                                                                   ArrayT<int>&& islandIndices)
    : NelMessageT(MSG_INVALID_ISLAND_INDICIES), m_InvalidityKind(invalidityKind), m_ParamIndex(paramIndex),
      m_IslandIndices(std::move(islandIndices))
{
}

void NelInvalidIslandIndiciesMessageT::serializeSpecific(std::ostream& out) const
{
    writeInt32(out, m_InvalidityKind);
    writeInt32(out, m_ParamIndex);
    writeIntArray(out, m_IslandIndices);
}

NelVersionMessageT::NelVersionMessageT(int versionMajor, int versionMinor, int versionPatch,
                                       const ArrayT<NelDeviceDescT>& devices)
    : NelMessageT(MSG_VERSION), m_VersionMajor(versionMajor), m_VersionMinor(versionMinor),
      m_VersionPatch(versionPatch), m_Devices(devices)
{
}

NelVersionMessageT::NelVersionMessageT(int versionMajor, int versionMinor, int versionPatch,
                                       ArrayT<NelDeviceDescT>&& devices)
    : NelMessageT(MSG_VERSION), m_VersionMajor(versionMajor), m_VersionMinor(versionMinor),
      m_VersionPatch(versionPatch), m_Devices(std::move(devices))
{
}

void NelVersionMessageT::serializeSpecific(std::ostream& out) const
{
    writeInt32(out, m_VersionMajor);
    writeInt32(out, m_VersionMinor);
    writeInt32(out, m_VersionPatch);
    // The device count goes out as its low 32 bits, ahead of the device records.
    writeLow32(out, m_Devices.size());
    for (const NelDeviceDescT& device : m_Devices)
    {
        writeString(out, device.m_Id);
        writeString(out, device.m_Name);
        // Bit 0 means supported and bit 1 means supports groups together: a supported device
        // without groups sends 1, and one with both sends 3.
        writeInt32(out, (device.m_Supported ? 1 : 0) | (device.m_SupportsGroupsTogether ? 2 : 0));
    }
}

NelIslandFlagsMessageT::NelIslandFlagsMessageT(const ArrayT<int>& islandFlags)
    : NelMessageT(MSG_ISLAND_FLAGS), m_IslandFlags(islandFlags)
{
}

NelIslandFlagsMessageT::NelIslandFlagsMessageT(ArrayT<int>&& islandFlags)
    : NelMessageT(MSG_ISLAND_FLAGS), m_IslandFlags(std::move(islandFlags))
{
}

void NelIslandFlagsMessageT::serializeSpecific(std::ostream& out) const
{
    writeIntArray(out, m_IslandFlags);
}

NelPackSolutionMessageT::NelPackSolutionMessageT(const ArrayT<NelIslandPackSolutionT>& islandSolutions)
    : NelMessageT(MSG_PACK_SOLUTION), m_IslandSolutions(islandSolutions)
{
}

NelPackSolutionMessageT::NelPackSolutionMessageT(ArrayT<NelIslandPackSolutionT>&& islandSolutions)
    : NelMessageT(MSG_PACK_SOLUTION), m_IslandSolutions(std::move(islandSolutions))
{
}

void NelPackSolutionMessageT::serializeSpecific(std::ostream& out) const
{
    // Solutions are written in array order, after their count.
    writeLow32(out, m_IslandSolutions.size());
    for (const NelIslandPackSolutionT& solution : m_IslandSolutions)
    {
        // Each solution takes 40 bytes: the index followed by nine floats.
        writeInt32(out, solution.m_IslandIndex);
        writeFloat32(out, solution.m_Scale);
        writeFloat32(out, solution.m_Angle);
        writeFloat32(out, solution.m_Pivot[0]);
        writeFloat32(out, solution.m_Pivot[1]);
        writeFloat32(out, solution.m_Offset[0]);
        writeFloat32(out, solution.m_Offset[1]);
        writeFloat32(out, solution.m_Divisor);
        writeFloat32(out, solution.m_PostOffset[0]);
        writeFloat32(out, solution.m_PostOffset[1]);
    }
}

// The area is stored and written in single precision.
NelAreaMessageT::NelAreaMessageT(float area) : NelMessageT(MSG_AREA), m_Area(area) {}

void NelAreaMessageT::serializeSpecific(std::ostream& out) const
{
    writeFloat32(out, m_Area);
}

NelInvalidFacesMessageT::NelInvalidFacesMessageT(int invalidFaceCount, const ArrayT<int>& invalidFaceIndices)
    : NelMessageT(MSG_INVALID_FACES), m_InvalidFaceCount(invalidFaceCount), m_InvalidFaceIndices(invalidFaceIndices)
{
}

NelInvalidFacesMessageT::NelInvalidFacesMessageT(int invalidFaceCount, ArrayT<int>&& invalidFaceIndices)
    : NelMessageT(MSG_INVALID_FACES), m_InvalidFaceCount(invalidFaceCount),
      m_InvalidFaceIndices(std::move(invalidFaceIndices))
{
}

void NelInvalidFacesMessageT::serializeSpecific(std::ostream& out) const
{
    // The separate count comes first and is not checked against the array, which carries its own
    // length.
    writeInt32(out, m_InvalidFaceCount);
    writeIntArray(out, m_InvalidFaceIndices);
}

NelSimilarIslandIndiciesMessageT::NelSimilarIslandIndiciesMessageT(int similarIslandCount,
                                                                   const ArrayT<int>& similarIslandIndices)
    : NelMessageT(MSG_SIMILAR_ISLAND_INDICIES), m_SimilarIslandCount(similarIslandCount),
      m_SimilarIslandIndices(similarIslandIndices)
{
}

NelSimilarIslandIndiciesMessageT::NelSimilarIslandIndiciesMessageT(int similarIslandCount,
                                                                   ArrayT<int>&& similarIslandIndices)
    : NelMessageT(MSG_SIMILAR_ISLAND_INDICIES), m_SimilarIslandCount(similarIslandCount),
      m_SimilarIslandIndices(std::move(similarIslandIndices))
{
}

void NelSimilarIslandIndiciesMessageT::serializeSpecific(std::ostream& out) const
{
    writeInt32(out, m_SimilarIslandCount);
    writeIntArray(out, m_SimilarIslandIndices);
}

// All three times arrive already computed; nothing is derived here.
NelBenchmarkMessageT::NelBenchmarkMessageT(const StringT& deviceName, std::uint64_t totalPackCount,
                                           std::uint64_t totalTime, std::uint64_t avgTime)
    : NelMessageT(MSG_BENCHMARK), m_DeviceName(deviceName), m_TotalPackCount(totalPackCount), m_TotalTime(totalTime),
      m_AvgTime(avgTime)
{
}

void NelBenchmarkMessageT::serializeSpecific(std::ostream& out) const
{
    writeString(out, m_DeviceName);
    // Each 64-bit figure keeps only its low 32 bits: 2^32 + 7 steps are sent as 7.
    writeLow32(out, m_TotalPackCount);
    writeLow32(out, m_TotalTime);
    writeLow32(out, m_AvgTime);
}

// movableIslandCount is stored as given; only serialization narrows it.
NelIslandsMessageT::NelIslandsMessageT(std::int64_t movableIslandCount, const ArrayT<ArrayT<int>>& islands)
    : NelMessageT(MSG_ISLANDS), m_MovableIslandCount(movableIslandCount), m_Islands(islands)
{
}

NelIslandsMessageT::NelIslandsMessageT(std::int64_t movableIslandCount, ArrayT<ArrayT<int>>&& islands)
    : NelMessageT(MSG_ISLANDS), m_MovableIslandCount(movableIslandCount), m_Islands(std::move(islands))
{
}

void NelIslandsMessageT::serializeSpecific(std::ostream& out) const
{
    // The island count comes before the movable count, the reverse of the field order.
    writeLow32(out, m_Islands.size());
    // A negative count survives the casts as its two's complement low bits: -1 is sent as
    // 0xffffffff.
    writeLow32(out, static_cast<std::uint64_t>(m_MovableIslandCount));
    for (const ArrayT<int>& faces : m_Islands)
    {
        // Each island is its own counted face list, so readers walk the islands one length prefix
        // at a time.
        writeIntArray(out, faces);
    }
}

NelIslandsMetadataMessageT::NelIslandsMetadataMessageT(const ArrayT<IslandMetadataT>& islandsMetadata)
    : NelMessageT(MSG_ISLANDS_METADATA), m_IslandsMetadata(islandsMetadata)
{
}

NelIslandsMetadataMessageT::NelIslandsMetadataMessageT(ArrayT<IslandMetadataT>&& islandsMetadata)
    : NelMessageT(MSG_ISLANDS_METADATA), m_IslandsMetadata(std::move(islandsMetadata))
{
}

void NelIslandsMetadataMessageT::serializeSpecific(std::ostream& out) const
{
    // Only the index and the three island parameters travel; scale and areas do not.
    writeLow32(out, m_IslandsMetadata.size());
    for (const IslandMetadataT& metadata : m_IslandsMetadata)
    {
        // Every record is four int32 fields, 16 bytes in all.
        writeInt32(out, metadata.m_IslandIndex);
        writeInt32(out, metadata.m_GroupId);
        writeInt32(out, metadata.m_RotationStep);
        writeInt32(out, metadata.m_LockGroupId);
    }
}

} // namespace nelcore
