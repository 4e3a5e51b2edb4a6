// The modifier's copy of one UV map of an object: the map read from the object, or an aligned or
// packed result made from such a copy.
#pragma once

#include <nelcore/uv_data.h>

#include <hostsdk/geom.h>
#include <hostsdk/object.h>

#include <cstdint>
#include <memory>
#include <vector>

class ISave;

namespace nelmora
{

class ChunkReaderT;
class NelModDataT;

struct UvSnapshotFaceT
{
    bool selected = false;
    bool hidden = false;
    std::vector<int> vertIndices; // into UvSnapshotT::vertices, in corner order; never one twice
};

struct UvSnapshotT
{
    // An empty snapshot: no vertices, no faces, every int 0, aspect ratio 1 and a new random id.
    UvSnapshotT();

    // True when snapshot `index` (SNAPSHOT_ORIGINAL, _ALIGNED or _PACKED) of `record` exists, has
    // a face and not every face is hidden.
    static bool isValid(const NelModDataT& record, int index);

    // With this snapshot freshly read from the object: true when the stored result `stored` still
    // fits the object's UV topology (same vertex and face counts, visible face count, vertex
    // control ids, hidden flags and face vertex lists; positions and selection are not compared).
    // A result that fits takes this snapshot's id, so the next test is answered by the id alone.
    bool matches(UvSnapshotT& stored) const;

    // Writes this result snapshot into map channel `channel` of the object of `os`. With the
    // placed faces known, only they are written: a face that stays keeps its map face and map
    // vertices bit for bit, and a placed face gets map vertices of its own wherever it shares one
    // with a face that stays. Without them (results kept by older versions), every face is
    // written over one map vertex per snapshot vertex (the third coordinate 0). Faces the object
    // no longer has, or whose corner count differs, are left alone. The texture-map channel's
    // validity becomes `validity`. Returns false when the object cannot be opened.
    bool writeToObject(ObjectState& os, int channel, const Interval& validity) const;

    // Writes the snapshot's scene body into the chunk open in `isave`: vertex count and vertices
    // (control id, u, v), face count and faces (flags: 1 selected, 2 hidden; index count;
    // indices), map channel, object type, aspect ratio and id. Throws IOErrorT on a failed write.
    void write(ISave* isave) const;

    // Replaces this snapshot by the body that write stores, read from `reader`'s chunk; the
    // visible face count is counted from the hidden flags. Throws IOErrorT when a read fails and
    // InvalidDataFormatExceptionT when a count does not fit the chunk, a face names a vertex the
    // snapshot lacks or names one twice, face flags carry unknown bits or the object type is
    // not 0..3. On a throw the snapshot holds part of the body: read into a fresh one.
    void read(ChunkReaderT& reader);

    // Replaces this snapshot by a body of the form written before 2.2.0: no face flags but a
    // stored face index that must equal the face's position, a list of selection entries
    // (1 selects the face at the entry's position), and no id (a new random one is taken). Every
    // face is visible. Throws as read does.
    void readRevision1(ChunkReaderT& reader);

    std::vector<nelcore::UvVertT> vertices; // m_ControlId 0, u and v
    std::vector<UvSnapshotFaceT> faces;      // in the object's face order
    int mapChannel = 0;
    int visibleFaceCount = 0;
    int objectType = 0;                      // 1 triangle mesh, 2 polygon mesh, 3 patch object, 0 other
    float aspectRatio = 1.0f;                // texture width over height the UVs were placed for
    std::uint64_t id;
    // In a result: per face, 1 when the run that made it (or one it was made from) moved the
    // face. Empty in an original snapshot and in results kept by older versions.
    std::vector<char> placedFaces;
};

// Reads map channel `channel` of the object of `os` (converting it to a triangle mesh when it is
// not a mesh object). Map vertices shared by faces stay shared; a map vertex that one face uses
// at several corners gives one snapshot vertex per such corner, later faces taking the first of
// them they do not use yet. A channel the object does not support, or a map face that names a
// map vertex the channel does not have, gives an empty snapshot.
std::unique_ptr<UvSnapshotT> readUvSnapshot(ObjectState& os, int channel);

// A random 64-bit id (Mersenne Twister seeded from the system's random device).
std::uint64_t randomSnapshotId();

} // namespace nelmora
