// Option preset files (.nlmps): a UTF-8 JSON object with the writer's version triple and a
// "properties" object holding the packing options. Files of every earlier supported version are
// read by the data revision of their version.
#pragma once

#include "rapidjson_config.h"

#include "packer_options.h"

#include <string>

namespace nelmora
{

// Reads a preset file into an options record.
class PresetLoaderT
{
public:
    // The file's content does not form a preset of its version. Never leaves the loader: load
    // turns it into a runtime error.
    struct InvalidPresetFormatExceptionT
    {
    };

    // options: the record that a successful load replaces; it must outlive the loader.
    explicit PresetLoaderT(PackerOptionsT& options);

    // Reads the preset file at path (UTF-8 on this platform, used as given). On success the
    // options take every value the file's revision carries plus the migration defaults of an
    // older revision; threadCount, mapChannel and deviceIndex, and whatever an older revision
    // lacks that has no migration default, keep their values. On failure the options are left
    // unchanged and std::runtime_error is thrown with one of these texts:
    // "Could not read the preset" (the file cannot be opened or read), "Invalid preset format"
    // (not one JSON object, a missing or non-integer version member, "properties" missing or not
    // an object, a missing key, a value of the wrong JSON type, an enumeration out of range, a
    // float beyond the float range) or "Unsupported preset version" (a version outside the map).
    void load(const std::string& path);

private:
    // Reads the keys of the given data revision (1..10) in file order into m_Loaded, then gives
    // an older revision its migration defaults.
    void loadProperties(int revision);

    // The value of key in "properties"; throws InvalidPresetFormatExceptionT when it is missing.
    const rapidjson::Value& member(const char* key) const;

    // A JSON integer that fits 32 bits, clamped to [minimum, maximum]; any other JSON type (also
    // 5.0) throws InvalidPresetFormatExceptionT.
    int readInt(const char* key, int minimum, int maximum) const;

    // A JSON integer that fits 32 bits and lies in [first, last]; anything else throws
    // InvalidPresetFormatExceptionT.
    int readEnumInt(const char* key, int first, int last) const;

    // A JSON number written with a fraction or an exponent, within the float range, converted to
    // float and clamped to [minimum, maximum]; anything else throws InvalidPresetFormatExceptionT.
    float readFloat(const char* key, float minimum, float maximum) const;

    // JSON true or false; anything else throws InvalidPresetFormatExceptionT.
    bool readBool(const char* key) const;

    PackerOptionsT* m_pOptions;
    PackerOptionsT m_Loaded;                        // the record being filled; assigned on success
    bool m_LockOverlapping = false;                 // the on/off lock flag of revisions 1..3
    const rapidjson::Value* m_pProperties = nullptr; // "properties" of the document being read
};

// Writes options as a preset file of the current version at path (UTF-8 on this platform, used
// as given): the version triple, then "properties" with the 40 keys of the current revision in
// order; floats are widened to double and written in their shortest round-trip form ("1.0" for
// 1). The file is written to a temporary file beside path, which replaces path only after a
// complete write, so a failed save leaves an existing file as it was; a replaced file keeps its
// permissions, and a symbolic link at path is followed. Throws std::runtime_error "Could not
// save a preset" when an existing file is not writable, when the file cannot be created, written
// or put in place, or when a float option is not finite (JSON has no such number).
void savePreset(const PackerOptionsT& options, const std::string& path);

// Brings every option that preset files carry with a range (see the key table) into that range:
// numbers and choices out of range take the nearer end, a float that is not a number the lower
// end. Options read from a scene are stored as they came; an operation uses them clamped.
void clampToPresetRanges(PackerOptionsT& options);

} // namespace nelmora
