// The eleven engine messages. The engine creates them and hands them to the caller's handler,
// which owns them from then on and releases each with NelMessageT::destroy.
#pragma once

#include <nelcore/array.h>
#include <nelcore/codes.h>
#include <nelcore/export.h>
#include <nelcore/records.h>
#include <nelcore/string.h>

#include <cstdint>
#include <iosfwd>

namespace nelcore
{

class NELCORE_API NelMessageT
{
public:
    virtual ~NelMessageT();

    // Deletes the message through its virtual destructor; null is ignored.
    static void destroy(NelMessageT* message);

    // The message as a byte record: int32 count of the bytes that follow, int32 m_Code, then the
    // body of the concrete class. Ints and floats are 4-byte little-endian, arrays an int32 count
    // followed by their items, strings an int32 length followed by their characters (no NUL).
    ArrayT<char> serialize() const;

    int m_Code;

protected:
    explicit NelMessageT(int code);

    // Appends the body of the concrete class.
    virtual void serializeSpecific(std::ostream& out) const = 0;
};

class NELCORE_API NelProgressReportMessageT : public NelMessageT
{
public:
    static constexpr int MAX_VALUES = 16;

    // Keeps at most MAX_VALUES of the given values.
    NelProgressReportMessageT(int progressCode, int progressSize, const int* progressArray, int secondsLeft,
                              int iterationCount);

    int m_ProgressCode;  // NEL_PROGRESS_CODE
    int m_ProgressSize;  // the first m_ProgressSize values of m_ProgressArray are valid
    int m_ProgressArray[MAX_VALUES];
    int m_SecondsLeft;
    int m_IterationCount;

protected:
    void serializeSpecific(std::ostream& out) const override;
};

class NELCORE_API NelInvalidIslandIndiciesMessageT : public NelMessageT
{
public:
    NelInvalidIslandIndiciesMessageT(int invalidityKind, int paramIndex, const ArrayT<int>& islandIndices);
    NelInvalidIslandIndiciesMessageT(int invalidityKind, int paramIndex, ArrayT<int>&& islandIndices);

    int m_InvalidityKind;  // NEL_ISLAND_INVALIDITY_KIND
    int m_ParamIndex;      // NEL_ISLAND_PARAMETER for kind 1, 0 otherwise
    ArrayT<int> m_IslandIndices;

protected:
    void serializeSpecific(std::ostream& out) const override;
};

class NELCORE_API NelVersionMessageT : public NelMessageT
{
public:
    NelVersionMessageT(int versionMajor, int versionMinor, int versionPatch, const ArrayT<NelDeviceDescT>& devices);
    NelVersionMessageT(int versionMajor, int versionMinor, int versionPatch, ArrayT<NelDeviceDescT>&& devices);

    int m_VersionMajor;
    int m_VersionMinor;
    int m_VersionPatch;
    ArrayT<NelDeviceDescT> m_Devices;

protected:
    void serializeSpecific(std::ostream& out) const override;
};

class NELCORE_API NelIslandFlagsMessageT : public NelMessageT
{
public:
    explicit NelIslandFlagsMessageT(const ArrayT<int>& islandFlags);
    explicit NelIslandFlagsMessageT(ArrayT<int>&& islandFlags);

    ArrayT<int> m_IslandFlags;  // NEL_ISLAND_FLAG bits, one int per island

protected:
    void serializeSpecific(std::ostream& out) const override;
};

class NELCORE_API NelPackSolutionMessageT : public NelMessageT
{
public:
    explicit NelPackSolutionMessageT(const ArrayT<NelIslandPackSolutionT>& islandSolutions);
    explicit NelPackSolutionMessageT(ArrayT<NelIslandPackSolutionT>&& islandSolutions);

    ArrayT<NelIslandPackSolutionT> m_IslandSolutions;

protected:
    void serializeSpecific(std::ostream& out) const override;
};

class NELCORE_API NelAreaMessageT : public NelMessageT
{
public:
    explicit NelAreaMessageT(float area);

    float m_Area;

protected:
    void serializeSpecific(std::ostream& out) const override;
};

class NELCORE_API NelInvalidFacesMessageT : public NelMessageT
{
public:
    NelInvalidFacesMessageT(int invalidFaceCount, const ArrayT<int>& invalidFaceIndices);
    NelInvalidFacesMessageT(int invalidFaceCount, ArrayT<int>&& invalidFaceIndices);

    int m_InvalidFaceCount;
    ArrayT<int> m_InvalidFaceIndices;  // positions in m_pFaceArray, ascending

protected:
    void serializeSpecific(std::ostream& out) const override;
};

class NELCORE_API NelSimilarIslandIndiciesMessageT : public NelMessageT
{
public:
    NelSimilarIslandIndiciesMessageT(int similarIslandCount, const ArrayT<int>& similarIslandIndices);
    NelSimilarIslandIndiciesMessageT(int similarIslandCount, ArrayT<int>&& similarIslandIndices);

    int m_SimilarIslandCount;
    ArrayT<int> m_SimilarIslandIndices;

protected:
    void serializeSpecific(std::ostream& out) const override;
};

class NELCORE_API NelBenchmarkMessageT : public NelMessageT
{
public:
    NelBenchmarkMessageT(const StringT& deviceName, std::uint64_t totalPackCount, std::uint64_t totalTime,
                         std::uint64_t avgTime);

    StringT m_DeviceName;
    std::uint64_t m_TotalPackCount;
    std::uint64_t m_TotalTime;  // milliseconds
    std::uint64_t m_AvgTime;    // milliseconds per pack step

protected:
    void serializeSpecific(std::ostream& out) const override;
};

class NELCORE_API NelIslandsMessageT : public NelMessageT
{
public:
    NelIslandsMessageT(std::int64_t movableIslandCount, const ArrayT<ArrayT<int>>& islands);
    NelIslandsMessageT(std::int64_t movableIslandCount, ArrayT<ArrayT<int>>&& islands);

    std::int64_t m_MovableIslandCount;  // islands 0 .. m_MovableIslandCount - 1 are movable
    ArrayT<ArrayT<int>> m_Islands;      // per island its face indices, ascending

protected:
    void serializeSpecific(std::ostream& out) const override;
};

class NELCORE_API NelIslandsMetadataMessageT : public NelMessageT
{
public:
    explicit NelIslandsMetadataMessageT(const ArrayT<IslandMetadataT>& islandsMetadata);
    explicit NelIslandsMetadataMessageT(ArrayT<IslandMetadataT>&& islandsMetadata);

    ArrayT<IslandMetadataT> m_IslandsMetadata;

protected:
    void serializeSpecific(std::ostream& out) const override;
};

} // namespace nelcore
