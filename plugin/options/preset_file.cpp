/*
 * Reads and writes preset files as one JSON object with integer versionMajor, versionMinor and
 * versionPatch members and a "properties" object keyed by presetKeyTable. Loading parses the whole
 * file and maps the version to a data revision. It then reads every key that revision carries into
 * a copy of the options, migrates older revisions, and only then copies the result back, so any
 * failure leaves the options untouched. Saving writes the current revision's keys in table order
 * to a new file beside the target and renames it over the target once it is on disk. The same
 * table drives clampToPresetRanges.
 */
#include "preset_file.h"

#include "plugin/persistence/data_version.h"

#include <rapidjson/document.h>
#include <rapidjson/filereadstream.h>
#include <rapidjson/filewritestream.h>
#include <rapidjson/writer.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nelmora
{

namespace
{

// Buffer size for the rapidjson file streams used for both reading and writing.
constexpr std::size_t streamBufferSize = 64 * 1024;

enum class PresetValueKindT
{
    Bool,
    Int,  // clamped to its range
    Enum, // refused outside its range
    Float // clamped to its range
};

// One key of "properties": its kind and range, the revisions that carry it and the field it
// fills. Exactly the field of its kind is set, except for the old lock flag, which has none.
struct PresetKeyT
{
    const char* key;
    // kind selects which read function applies and which field pointer is used.
    PresetValueKindT kind;
    // firstRevision and lastRevision are inclusive bounds on the revisions that carry the key.
    int firstRevision;
    int lastRevision;
    // minimum and maximum are stored as double for every kind. Int and enum bounds are whole
    // numbers, so the int conversions in loadProperties are exact; bool keys leave both at 0.
    double minimum;
    double maximum;
    bool PackerOptionsT::*boolField;
    int PackerOptionsT::*intField;
    float PackerOptionsT::*floatField;
};

// Only the old lockOverlapping key ends before currentDataRevision, which is why lastRevision is
// the last parameter.
constexpr PresetKeyT boolKey(const char* key, int firstRevision, bool PackerOptionsT::*field,
                             int lastRevision = currentDataRevision)
{
    return {key, PresetValueKindT::Bool, firstRevision, lastRevision, 0, 0, field, nullptr, nullptr};
}

constexpr PresetKeyT intKey(const char* key, int firstRevision, int PackerOptionsT::*field, int minimum, int maximum)
{
    return {key, PresetValueKindT::Int, firstRevision, currentDataRevision, double(minimum), double(maximum),
            nullptr, field, nullptr};
}

// Enum values always start at 0, so only the last allowed value is given.
constexpr PresetKeyT enumKey(const char* key, int firstRevision, int PackerOptionsT::*field, int last)
{
    return {key, PresetValueKindT::Enum, firstRevision, currentDataRevision, 0, double(last), nullptr, field, nullptr};
}

constexpr PresetKeyT floatKey(const char* key, int firstRevision, float PackerOptionsT::*field, double minimum,
                              double maximum)
{
    return {key, PresetValueKindT::Float, firstRevision, currentDataRevision, minimum, maximum, nullptr, nullptr,
            field};
}

using O = PackerOptionsT;

// Every key of every revision in file order. A revision reads the keys whose revision span
// holds it; revisions 1 to 3 store the on/off "lockOverlapping" where later ones store the mode.
constexpr PresetKeyT presetKeyTable[] = {
    boolKey("renderResult", 1, &O::renderResult),
    boolKey("alwaysShowSummary", 7, &O::alwaysShowSummary),
    boolKey("multiDevice", 1, &O::multiDevice),
    enumKey("multiObjectPackMode", 1, &O::multiObjectPackMode, 1),
    floatKey("margin", 1, &O::margin, 0.0, 1.0),
    intKey("precision", 1, &O::precision, 10, 10000),
    boolKey("rotationEnable", 1, &O::rotationEnable),
    boolKey("prerotDisable", 1, &O::prerotDisable),
    intKey("rotationStep", 1, &O::rotationStep, 1, 180),
    enumKey("selectionMode", 1, &O::selectionMode, 2),
    boolKey("fixedScale", 2, &O::fixedScale),
    enumKey("fixedScaleStrategy", 9, &O::fixedScaleStrategy, 2),
    boolKey("normalizeIslands", 8, &O::normalizeIslands),
    boolKey("lockOverlapping", 1, nullptr, 3),
    enumKey("lockOverlappingMode", 4, &O::lockOverlappingMode, 2),
    boolKey("lockIslandsByMaterialId", 10, &O::lockIslandsByMaterialId),
    floatKey("lockDistance", 9, &O::lockDistance, 0.0, 0.1),
    enumKey("packingMode", 1, &O::packingMode, 3),
    intKey("tileCount", 2, &O::tileCount, 0, 100),
    intKey("tilesInRow", 1, &O::tilesInRow, 1, 100),
    enumKey("groupingMethod", 1, &O::groupingMethod, 5),
    floatKey("groupingCompactness", 6, &O::groupingCompactness, 0.0, 1.0),
    floatKey("similarityThreshold", 6, &O::similarityThreshold, 0.0, 1.0),
    intKey("pixelMargin", 1, &O::pixelMargin, 0, 64),
    intKey("pixelPadding", 1, &O::pixelPadding, 0, 64),
    enumKey("pixelMarginMethod", 5, &O::pixelMarginMethod, 1),
    intKey("pixelMarginAdjustTime", 1, &O::pixelMarginAdjustTime, 1, 60),
    boolKey("heuristicEnable", 1, &O::heuristicEnable),
    intKey("heuristicSearchTime", 1, &O::heuristicSearchTime, 0, 120),
    intKey("heuristicMaxWaitTime", 5, &O::heuristicMaxWaitTime, 0, 120),
    boolKey("advancedHeuristic", 1, &O::advancedHeuristic),
    boolKey("lockDimensions", 1, &O::lockDimensions),
    boolKey("adjustUvMapToTexture", 1, &O::adjustUvMapToTexture),
    intKey("textureWidth", 1, &O::textureWidth, 128, 8192),
    intKey("textureHeight", 1, &O::textureHeight, 128, 8192),
    intKey("udimTileX", 3, &O::udimTileX, -100, 100),
    intKey("udimTileY", 3, &O::udimTileY, -100, 100),
    floatKey("packingBoxCornerX1", 3, &O::packingBoxCornerX1, -100.0, 100.0),
    floatKey("packingBoxCornerY1", 3, &O::packingBoxCornerY1, -100.0, 100.0),
    floatKey("packingBoxCornerX2", 3, &O::packingBoxCornerX2, -100.0, 100.0),
    floatKey("packingBoxCornerY2", 3, &O::packingBoxCornerY2, -100.0, 100.0),
};

// `value` within [minimum, maximum]; a value that compares with neither (NaN) takes minimum.
template <typename T> T clampedToRange(T value, double minimum, double maximum)
{
    // Example: an int field of 150 with range 1..100 becomes 100, and a NaN float becomes minimum
    // because both comparisons fail.
    if (!(static_cast<double>(value) >= minimum))
    {
        return static_cast<T>(minimum);
    }
    if (!(static_cast<double>(value) <= maximum))
    {
        return static_cast<T>(maximum);
    }
    return value;
}

bool carries(const PresetKeyT& key, int revision)
{
    // Example: lockOverlapping spans 1..3, so a revision-4 file must not contain it and is not
    // asked for it.
    return key.firstRevision <= revision && revision <= key.lastRevision;
}

struct FileCloserT
{
    // unique_ptr calls its deleter only for a non-null pointer, so a failed fopen is never passed
    // to fclose.
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtrT = std::unique_ptr<std::FILE, FileCloserT>;

[[noreturn]] void throwCouldNotRead() { throw std::runtime_error("Could not read the preset"); }

[[noreturn]] void throwCouldNotSave() { throw std::runtime_error("Could not save a preset"); }

// Parses the whole file as one JSON value: white space aside, nothing may follow it, and
// comments, NaN and infinities are not JSON. The parser is iterative, so deeply nested input
// cannot exhaust the stack.
void readDocument(const std::string& path, rapidjson::Document& document)
{
    FilePtrT file(std::fopen(path.c_str(), "rb"));
    if (!file)
    {
        throwCouldNotRead();
    }
    std::vector<char> buffer(streamBufferSize);
    rapidjson::FileReadStream stream(file.get(), buffer.data(), buffer.size());
    document.ParseStream<rapidjson::kParseIterativeFlag>(stream);
    // The stream ends quietly on a read error (a directory, an I/O fault): tell that apart
    // from a malformed file.
    if (std::ferror(file.get()))
    {
        throwCouldNotRead();
    }
    if (document.HasParseError())
    {
        // load turns this exception into "Invalid preset format".
        throw PresetLoaderT::InvalidPresetFormatExceptionT();
    }
}

// The first member named key of object (which the caller has checked is an object), or null.
const rapidjson::Value* findMember(const rapidjson::Value& object, const char* key)
{
    const auto it = object.FindMember(key);
    // With duplicate keys the first one wins, and later duplicates are ignored.
    return it == object.MemberEnd() ? nullptr : &it->value;
}

int readVersionMember(const rapidjson::Value& root, const char* key)
{
    const rapidjson::Value* value = findMember(root, key);
    // The version must be a JSON integer: 1.0 or "1" is a format error.
    if (value == nullptr || !value->IsInt())
    {
        throw PresetLoaderT::InvalidPresetFormatExceptionT();
    }
    return value->GetInt();
}

} // namespace

PresetLoaderT::PresetLoaderT(PackerOptionsT& options) : m_pOptions(&options) {}

void PresetLoaderT::load(const std::string& path)
{
    try
    {
        rapidjson::Document document;
        readDocument(path, document);
        // The presence of properties is checked before the versions are read, its type only after.
        if (!document.IsObject() || findMember(document, "properties") == nullptr)
        {
            throw InvalidPresetFormatExceptionT();
        }
        const VersionT version{readVersionMember(document, "versionMajor"),
                               readVersionMember(document, "versionMinor"),
                               readVersionMember(document, "versionPatch")};
        const int revision = dataRevisionForVersion(version);
        const rapidjson::Value* properties = findMember(document, "properties");
        if (!properties->IsObject())
        {
            throw InvalidPresetFormatExceptionT();
        }
        // m_pProperties points into the local document. Every path out of this function clears it,
        // so it never outlives the document.
        m_pProperties = properties;
        // Reading starts from a copy of the current options. threadCount, mapChannel and
        // deviceIndex have no keys, so they keep their current values.
        m_Loaded = *m_pOptions;
        loadProperties(revision);
        m_pProperties = nullptr;
        *m_pOptions = m_Loaded;
    }
    catch (const InvalidPresetFormatExceptionT&)
    {
        m_pProperties = nullptr;
        throw std::runtime_error("Invalid preset format");
    }
    catch (const VersionNotSupportedExceptionT&)
    {
        m_pProperties = nullptr;
        throw std::runtime_error("Unsupported preset version");
    }
    catch (...)
    {
        m_pProperties = nullptr;
        // Other exceptions, such as readDocument's "Could not read the preset" or std::bad_alloc,
        // pass on unchanged.
        throw;
    }
}

void PresetLoaderT::loadProperties(int revision)
{
    // Reset on each load, so a flag from an earlier file cannot reach the migration.
    m_LockOverlapping = false;
    for (const PresetKeyT& key : presetKeyTable)
    {
        if (!carries(key, revision))
        {
            continue;
        }
        switch (key.kind)
        {
        case PresetValueKindT::Bool:
            (key.boolField != nullptr ? m_Loaded.*key.boolField : m_LockOverlapping) = readBool(key.key);
            break;
        case PresetValueKindT::Int:
            m_Loaded.*key.intField = readInt(key.key, int(key.minimum), int(key.maximum));
            break;
        case PresetValueKindT::Enum:
            m_Loaded.*key.intField = readEnumInt(key.key, int(key.minimum), int(key.maximum));
            break;
        case PresetValueKindT::Float:
            m_Loaded.*key.floatField = readFloat(key.key, float(key.minimum), float(key.maximum));
            break;
        }
    }
    // A file at the current revision skips migration. Example: revision 5 receives the defaults of
    // every field added in revisions 6 to 10.
    if (revision < currentDataRevision)
    {
        m_Loaded.applyMigrationDefaults(revision, m_LockOverlapping);
    }
}

const rapidjson::Value& PresetLoaderT::member(const char* key) const
{
    const rapidjson::Value* value = findMember(*m_pProperties, key);
    if (value == nullptr)
    {
        // A key the revision carries but the file lacks is a format error. Keys the table does not
        // list are ignored.
        throw InvalidPresetFormatExceptionT();
    }
    return *value;
}

// Clamps every int field, enum fields included, and every float field of the table to its preset
// range. Example: packingMode 7 becomes 3 and a NaN margin becomes 0. Bool fields and the lock
// flag are left alone.
void clampToPresetRanges(PackerOptionsT& options)
{
    for (const PresetKeyT& key : presetKeyTable)
    {
        if (key.intField != nullptr)
        {
            options.*key.intField = clampedToRange(options.*key.intField, key.minimum, key.maximum);
        }
        else if (key.floatField != nullptr)
        {
            options.*key.floatField = clampedToRange(options.*key.floatField, key.minimum, key.maximum);
        }
    }
}

int PresetLoaderT::readInt(const char* key, int minimum, int maximum) const
{
    const rapidjson::Value& value = member(key);
    if (!value.IsInt())
    {
        throw InvalidPresetFormatExceptionT();
    }
    // A number that is not a JSON int (a fraction, or too large for int) is a format error; an int
    // out of range is clamped. Example: precision 5 becomes 10.
    return std::clamp(value.GetInt(), minimum, maximum);
}

int PresetLoaderT::readEnumInt(const char* key, int first, int last) const
{
    const rapidjson::Value& value = member(key);
    // Unlike readInt, an out-of-range value is refused: packingMode 4 fails the whole load.
    if (!value.IsInt() || value.GetInt() < first || value.GetInt() > last)
    {
        throw InvalidPresetFormatExceptionT();
    }
    return value.GetInt();
}

float PresetLoaderT::readFloat(const char* key, float minimum, float maximum) const
{
    const rapidjson::Value& value = member(key);
    // IsDouble holds only for numbers written with a fraction or an exponent.
    if (!value.IsDouble())
    {
        throw InvalidPresetFormatExceptionT();
    }
    const double number = value.GetDouble();
    // Magnitudes beyond float's range, such as 1e39, are refused before the cast, and only then is
    // the value clamped to the key's range.
    if (!(std::fabs(number) <= double(std::numeric_limits<float>::max())))
    {
        throw InvalidPresetFormatExceptionT();
    }
    return std::clamp(static_cast<float>(number), minimum, maximum);
}

bool PresetLoaderT::readBool(const char* key) const
{
    const rapidjson::Value& value = member(key);
    if (!value.IsBool())
    {
        throw InvalidPresetFormatExceptionT();
    }
    return value.GetBool();
}

namespace
{

// A file that is removed when the save does not complete.
class TemporaryFileT
{
public:
    // Creates a new file beside target, never reusing an existing name. When target exists it
    // must be writable, as it would have to be if it were overwritten in place, and the new file
    // takes its permissions.
    explicit TemporaryFileT(const std::string& target)
    {
        struct stat existing = {};
        // The write check makes saving fail for a read-only target, just as an in-place overwrite
        // would.
        const bool targetExists = ::stat(target.c_str(), &existing) == 0;
        if (targetExists && ::access(target.c_str(), W_OK) != 0)
        {
            throwCouldNotSave();
        }
        // The counter is shared by all saves in the process and is atomic so concurrent saves get
        // distinct names; the process id keeps processes apart. O_EXCL refuses an existing name,
        // EEXIST tries the next number up to 100 times, and any other error gives up.
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            m_Path = fmt::format("{}.tmp-{}-{}", target, ::getpid(), counter++);
            const int fd = ::open(m_Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0)
            {
                // When fdopen fails, the descriptor is not owned by any FILE, so it is closed by
                // hand and the new file removed.
                m_File.reset(::fdopen(fd, "wb"));
                if (!m_File)
                {
                    ::close(fd);
                    ::unlink(m_Path.c_str());
                    throwCouldNotSave();
                }
                if (targetExists)
                {
                    ::fchmod(fd, existing.st_mode & 07777);
                }
                return;
            }
            if (errno != EEXIST)
            {
                break;
            }
        }
        throwCouldNotSave();
    }

    ~TemporaryFileT()
    {
        if (!m_Committed)
        {
            // The stream is closed before the file is unlinked.
            m_File.reset();
            ::unlink(m_Path.c_str());
        }
    }

    TemporaryFileT(const TemporaryFileT&) = delete;
    TemporaryFileT& operator=(const TemporaryFileT&) = delete;

    std::FILE* file() const { return m_File.get(); }

    // Flushes the file to the disk, closes it and renames it over target; throws when any step
    // fails.
    void commit(const std::string& target)
    {
        // fflush empties the stdio buffer, ferror catches earlier write errors, and fsync puts the
        // data on disk before the rename can replace the target.
        if (std::fflush(m_File.get()) != 0 || std::ferror(m_File.get()) || ::fsync(::fileno(m_File.get())) != 0)
        {
            throwCouldNotSave();
        }
        // release() hands the FILE to fclose, so the destructor does not close it again. If fclose
        // or rename fails, m_Committed stays false and the destructor removes the temporary file,
        // leaving the target as it was.
        if (std::fclose(m_File.release()) != 0 || std::rename(m_Path.c_str(), target.c_str()) != 0)
        {
            throwCouldNotSave();
        }
        m_Committed = true;
    }

private:
    std::string m_Path;
    FilePtrT m_File;
    bool m_Committed = false;
};

template <typename WriterT> void writeProperties(WriterT& writer, const PackerOptionsT& options)
{
    // Chaining with && stops writing after the first failure, and one check at the end then
    // throws.
    bool ok = writer.StartObject();
    for (const PresetKeyT& key : presetKeyTable)
    {
        // Only keys the current revision carries are written, so old readers' keys such as
        // lockOverlapping never appear.
        if (!carries(key, currentDataRevision))
        {
            continue;
        }
        ok = ok && writer.Key(key.key);
        switch (key.kind)
        {
        case PresetValueKindT::Bool:
            ok = ok && writer.Bool(options.*key.boolField);
            break;
        case PresetValueKindT::Int:
        case PresetValueKindT::Enum:
            ok = ok && writer.Int(options.*key.intField);
            break;
        case PresetValueKindT::Float:
            // The writer refuses NaN and infinities.
            ok = ok && writer.Double(static_cast<double>(options.*key.floatField));
            break;
        }
    }
    if (!(ok && writer.EndObject()))
    {
        throwCouldNotSave();
    }
}

} // namespace

void savePreset(const PackerOptionsT& options, const std::string& path)
{
    // Renaming over a symbolic link would replace the link; write beside the file it names.
    std::error_code failed;
    // When the path cannot be resolved, the path as given is used.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, failed);
    const std::string target = failed ? path : resolved.string();

    // From here on, any throw destroys the temporary file object, which removes the partial file.
    TemporaryFileT temporary(target);
    std::vector<char> buffer(streamBufferSize);
    rapidjson::FileWriteStream stream(temporary.file(), buffer.data(), buffer.size());
    rapidjson::Writer<rapidjson::FileWriteStream> writer(stream);
    // load finds the version members by name, so their place in the object does not matter.
    const bool ok = writer.StartObject() && writer.Key("versionMajor") &&
                    writer.Int(currentDataVersion.versionMajor) && writer.Key("versionMinor") &&
                    writer.Int(currentDataVersion.versionMinor) && writer.Key("versionPatch") &&
                    writer.Int(currentDataVersion.versionPatch) && writer.Key("properties");
    if (!ok)
    {
        throwCouldNotSave();
    }
    writeProperties(writer, options);
    // IsComplete confirms that exactly one whole root object was written.
    if (!writer.EndObject() || !writer.IsComplete())
    {
        throwCouldNotSave();
    }
    // Flush moves rapidjson's buffer into the FILE before commit flushes and syncs it.
    stream.Flush();
    temporary.commit(target);
}

} // namespace nelmora
