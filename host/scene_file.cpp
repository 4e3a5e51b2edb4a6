/*
 * Writes the host's scene as nested chunks and rebuilds it from them. Each node whose base object
 * is a triangle, poly or patch mesh becomes a node chunk holding a name chunk, an object chunk
 * with the mesh kind and data, and one modifier chunk per stacked modifier. Out and In put and get
 * raw values inside the open chunk. In bounds every count by the bytes the chunk has left, so a
 * damaged count fails before a large allocation. Loading makes the mesh object, creates the node,
 * then applies each modifier the factory can build; malformed data throws runtime_error through
 * damaged().
 */
#include <hostsdk/scene_file.h>

#include <hostsdk/host_app.h>
#include <hostsdk/node.h>
#include <hostsdk/scene_stream.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace hostsim
{

namespace
{

// NODE_CHUNK holds NODE_NAME_CHUNK, NODE_OBJECT_CHUNK and any MODIFIER_CHUNKs; each MODIFIER_CHUNK
// holds MODIFIER_CLASS_CHUNK, MODIFIER_DATA_CHUNK and, optionally, LOCAL_DATA_CHUNK, in that
// order.
enum SceneChunkId : USHORT
{
    NODE_CHUNK = 0x2000,
    NODE_NAME_CHUNK = 0x2001,
    NODE_OBJECT_CHUNK = 0x2002,
    MODIFIER_CHUNK = 0x2003,
    MODIFIER_CLASS_CHUNK = 0x2004,
    MODIFIER_DATA_CHUNK = 0x2005,
    LOCAL_DATA_CHUNK = 0x2006,
};

// The mesh kind comes first in the object chunk; kindOf answers 0 for any other class, and
// makeObject rejects any value but these three.
constexpr std::uint32_t TRI_OBJECT = 1;
constexpr std::uint32_t POLY_OBJECT = 2;
constexpr std::uint32_t PATCH_OBJECT = 3;

[[noreturn]] void damaged()
{
    throw std::runtime_error("damaged scene data");
}

class Out
{
public:
    explicit Out(ISave& isave) : m_Save(isave) {}
    // Writes the value's in-memory bytes as they are, with no byte-order change; any answer but
    // IO_OK throws, so saving stops at the first failed write.
    template <typename T> void put(T value)
    {
        if (m_Save.Write(&value, sizeof value, nullptr) != IO_OK)
        {
            throw std::runtime_error("scene write failed");
        }
    }
    // Counts are stored as 32-bit values.
    void putCount(std::size_t count) { put(static_cast<std::uint32_t>(count)); }
    void putPoint(const Point3& p)
    {
        put(p.x);
        put(p.y);
        put(p.z);
    }

private:
    ISave& m_Save;
};

// Reads the open chunk; counts are checked against the bytes the chunk has left.
class In
{
public:
    // m_Left starts at the whole chunk length, so an In must be made right after its chunk is
    // opened and before anything else reads from it.
    explicit In(ILoad& iload) : m_Load(iload), m_Left(iload.CurChunkLength()) {}
    template <typename T> T get()
    {
        T value{};
        // The remaining-bytes test comes first, so a value that would run past the chunk end is
        // never read.
        if (m_Left < sizeof value || m_Load.Read(&value, sizeof value, nullptr) != IO_OK)
        {
            damaged();
        }
        m_Left -= sizeof value;
        return value;
    }
    Point3 getPoint()
    {
        Point3 p;
        p.x = get<float>();
        p.y = get<float>();
        p.z = get<float>();
        return p;
    }
    // The count's own four bytes are already subtracted when it is compared. Example: a chunk of
    // 100 bytes read with 12 bytes per item leaves 96 after the count, so at most 8 items pass and
    // 9 is damaged.
    std::size_t getCount(std::size_t bytesPerItem)
    {
        const auto count = get<std::uint32_t>();
        if (count > m_Left / bytesPerItem)
        {
            damaged();
        }
        return count;
    }

private:
    ILoad& m_Load;
    ULONGLONG m_Left;
};

void writeMesh(Out& out, const MeshData& mesh)
{
    out.putCount(mesh.verts.size());
    for (const Point3& p : mesh.verts)
    {
        out.putPoint(p);
    }
    out.putCount(mesh.faces.size());
    for (std::size_t i = 0; i < mesh.faces.size(); ++i)
    {
        // A face without a material id or hidden flag gets 0 or false, so every face record has
        // the same layout: material id, hidden byte, selected byte, corner count, corners.
        out.put(i < mesh.mtlIds.size() ? mesh.mtlIds[i] : MtlID(0));
        out.put(static_cast<std::uint8_t>(i < mesh.hidden.size() && mesh.hidden[i]));
        out.put(static_cast<std::uint8_t>(mesh.faceSel[i]));
        out.putCount(mesh.faces[i].size());
        for (int corner : mesh.faces[i])
        {
            out.put(static_cast<std::int32_t>(corner));
        }
    }
    out.putCount(mesh.maps.size());
    for (const auto& [channel, map] : mesh.maps)
    {
        // Each map channel is its channel number, then its vertices as three floats each, then its
        // faces as counted corner lists.
        out.put(static_cast<std::int32_t>(channel));
        out.putCount(map.verts.size());
        for (const UVVert& uv : map.verts)
        {
            out.putPoint(uv);
        }
        out.putCount(map.faces.size());
        for (const std::vector<int>& face : map.faces)
        {
            out.putCount(face.size());
            for (int corner : face)
            {
                out.put(static_cast<std::int32_t>(corner));
            }
        }
    }
}

std::vector<int> readCorners(In& in)
{
    // Four bytes per corner.
    std::vector<int> corners(in.getCount(4));
    for (int& corner : corners)
    {
        corner = in.get<std::int32_t>();
    }
    return corners;
}

void readMesh(In& in, MeshData& mesh)
{
    // Twelve bytes per vertex: three four-byte floats.
    mesh.verts.resize(in.getCount(12));
    for (Point3& p : mesh.verts)
    {
        p = in.getPoint();
    }
    // The bound is the smallest a face record can be: its material id, two flag bytes and a
    // four-byte corner count.
    const std::size_t faceCount = in.getCount(8);
    for (std::size_t i = 0; i < faceCount; ++i)
    {
        const auto mtlId = in.get<MtlID>();
        const bool hidden = in.get<std::uint8_t>() != 0;
        const bool selected = in.get<std::uint8_t>() != 0;
        // The material id and flags precede the corners in the stream, so they are held until the
        // face has been added.
        mesh.addFace(readCorners(in));
        mesh.mtlIds[i] = mtlId;
        mesh.hidden[i] = hidden;
        mesh.faceSel.Set(i, selected);
    }
    // Twelve bytes is the smallest map record: channel number, vertex count and face count.
    const std::size_t mapCount = in.getCount(12);
    for (std::size_t m = 0; m < mapCount; ++m)
    {
        // A channel number repeated in the data selects the same entry, and the later record
        // overwrites its vertices and faces.
        MapChannel& map = mesh.maps[in.get<std::int32_t>()];
        map.verts.resize(in.getCount(12));
        for (UVVert& uv : map.verts)
        {
            uv = in.getPoint();
        }
        map.faces.resize(in.getCount(4));
        for (std::vector<int>& face : map.faces)
        {
            face = readCorners(in);
        }
    }
    // After all counts and corners have been read, the mesh's own consistency check has the last
    // word, and failing it counts as damaged data.
    if (!mesh.isConsistent())
    {
        damaged();
    }
}

std::uint32_t kindOf(Object* object)
{
    if (object->ClassID() == triObjectClassID)
    {
        return TRI_OBJECT;
    }
    if (object->ClassID() == polyObjectClassID)
    {
        return POLY_OBJECT;
    }
    return object->ClassID() == patchObjectClassID ? PATCH_OBJECT : 0;
}

MeshObject* makeObject(std::uint32_t kind)
{
    switch (kind)
    {
    case TRI_OBJECT:
        return new TriObject;
    case POLY_OBJECT:
        return new PolyObject;
    case PATCH_OBJECT:
        return new PatchObject;
    default:
        // damaged() never returns, so the switch needs no return after it.
        damaged();
    }
}

void check(IOResult result, const char* what)
{
    if (result != IO_OK)
    {
        // The message carries the name of the failing call and the numeric result.
        throw std::runtime_error(std::string(what) + " answered I/O result " + std::to_string(result));
    }
}

void saveModifier(ISave& isave, Modifier* mod, ModContext* mc)
{
    isave.BeginChunk(MODIFIER_CHUNK);
    isave.BeginChunk(MODIFIER_CLASS_CHUNK);
    Out out(isave);
    const Class_ID id = mod->ClassID();
    // The class chunk is three 32-bit values: superclass id, then class id parts A and B.
    out.put(static_cast<std::uint32_t>(mod->SuperClassID()));
    out.put(static_cast<std::uint32_t>(id.PartA()));
    out.put(static_cast<std::uint32_t>(id.PartB()));
    isave.EndChunk();
    isave.BeginChunk(MODIFIER_DATA_CHUNK);
    check(mod->Save(&isave), "Save");
    isave.EndChunk();
    // Local data is written only when a context with local data exists; loading treats the chunk
    // as optional.
    if (mc != nullptr && mc->localData != nullptr)
    {
        isave.BeginChunk(LOCAL_DATA_CHUNK);
        check(mod->SaveLocalData(&isave, mc->localData), "SaveLocalData");
        isave.EndChunk();
    }
    isave.EndChunk();
}

void saveNode(ISave& isave, INode* node)
{
    // The modifiers from the bottom of the stack up, and the mesh below them.
    std::vector<std::pair<Modifier*, ModContext*>> stack;
    Object* object = node->GetObjectRef();
    // Unwraps derived objects down to the base object, gathering each level's modifiers on the
    // way.
    while (auto* derived = dynamic_cast<DerivedObject*>(object))
    {
        for (int i = 0; i < derived->NumModifiers(); ++i)
        {
            stack.insert(stack.begin(), {derived->GetModifier(i), derived->GetModContext(i)});
        }
        object = derived->GetObjRef();
    }
    auto* mesh = dynamic_cast<MeshObject*>(object);
    // A node whose base object is no mesh of a known kind writes nothing at all.
    if (mesh == nullptr || kindOf(mesh) == 0)
    {
        return;
    }
    isave.BeginChunk(NODE_CHUNK);
    // Out holds only the ISave reference, so one Out serves every subchunk of the node.
    Out out(isave);
    isave.BeginChunk(NODE_NAME_CHUNK);
    const std::wstring name = node->GetName();
    out.putCount(name.size());
    // Each wide character is widened to 32 bits, giving four bytes per character, which the loader
    // checks.
    for (wchar_t c : name)
    {
        out.put(static_cast<std::uint32_t>(c));
    }
    isave.EndChunk();
    isave.BeginChunk(NODE_OBJECT_CHUNK);
    out.put(kindOf(mesh));
    writeMesh(out, mesh->mesh);
    isave.EndChunk();
    for (const auto& [mod, mc] : stack)
    {
        saveModifier(isave, mod, mc);
    }
    isave.EndChunk();
}

// Opens the next chunk of the current level and requires the given id.
void openChunk(ILoad& iload, USHORT id)
{
    if (iload.OpenChunk() != IO_OK || iload.CurChunkID() != id)
    {
        damaged();
    }
}

void closeChunk(ILoad& iload)
{
    if (iload.CloseChunk() != IO_OK)
    {
        damaged();
    }
}

void loadModifier(ILoad& iload, INode* node, const ModifierFactory& factory)
{
    // The class chunk is read first because the factory needs the ids before any modifier exists.
    openChunk(iload, MODIFIER_CLASS_CHUNK);
    In in(iload);
    const auto superClass = in.get<std::uint32_t>();
    const auto partA = in.get<std::uint32_t>();
    const auto partB = in.get<std::uint32_t>();
    closeChunk(iload);
    Modifier* mod = factory ? factory(superClass, Class_ID(partA, partB)) : nullptr;
    // With no modifier built, the rest of the modifier chunk stays unread; loadNode's closeChunk
    // skips over it.
    if (mod == nullptr)
    {
        return;
    }
    HostApp::instance().applyModifier(node, mod);
    ModContext* mc = dynamic_cast<DerivedObject*>(node->GetObjectRef())->GetModContext(0);
    openChunk(iload, MODIFIER_DATA_CHUNK);
    check(mod->Load(&iload), "Load");
    closeChunk(iload);
    // Any answer but IO_OK, including IO_END at the end of the modifier chunk, means there is no
    // local data.
    if (iload.OpenChunk() == IO_OK)
    {
        if (iload.CurChunkID() != LOCAL_DATA_CHUNK)
        {
            damaged();
        }
        LocalModData* data = nullptr;
        const IOResult result = mod->LoadLocalData(&iload, &data);
        // Any earlier local data is replaced, and the new data is stored before check() throws, so
        // a failing load still leaves it owned by the context.
        delete mc->localData;
        mc->localData = data;
        check(result, "LoadLocalData");
        closeChunk(iload);
    }
}

void loadNode(ILoad& iload, const ModifierFactory& factory)
{
    openChunk(iload, NODE_NAME_CHUNK);
    In nameIn(iload);
    // Four bytes per character.
    std::wstring name(nameIn.getCount(4), L'\0');
    for (wchar_t& c : name)
    {
        c = static_cast<wchar_t>(nameIn.get<std::uint32_t>());
    }
    closeChunk(iload);
    openChunk(iload, NODE_OBJECT_CHUNK);
    In objectIn(iload);
    MeshObject* object = makeObject(objectIn.get<std::uint32_t>());
    // Until the node is created, a failed mesh read deletes the object here before the exception
    // goes on.
    try
    {
        readMesh(objectIn, object->mesh);
    }
    catch (...)
    {
        delete object;
        throw;
    }
    closeChunk(iload);
    INode* node = HostApp::instance().createNode(name, object);
    // Only MODIFIER_CHUNKs are used; any other chunk is skipped by closeChunk, and the loop ends
    // at the first answer that is not IO_OK.
    while (iload.OpenChunk() == IO_OK)
    {
        if (iload.CurChunkID() == MODIFIER_CHUNK)
        {
            loadModifier(iload, node, factory);
        }
        closeChunk(iload);
    }
}

} // namespace

void saveScene(ISave& isave)
{
    for (INode* node : HostApp::instance().nodes())
    {
        saveNode(isave, node);
    }
}

void loadScene(ILoad& iload, const ModifierFactory& factory)
{
    // Reads top-level chunks until IO_END; any other failure to open one, such as a truncated
    // header, is damaged data.
    for (IOResult result = iload.OpenChunk(); result != IO_END; result = iload.OpenChunk())
    {
        if (result != IO_OK)
        {
            damaged();
        }
        // Chunks other than nodes are skipped.
        if (iload.CurChunkID() == NODE_CHUNK)
        {
            loadNode(iload, factory);
        }
        closeChunk(iload);
    }
}

void saveSceneFile(const std::string& path)
{
    SceneWriter writer;
    // The scene is gathered in memory first, so if saving throws, no file is touched.
    saveScene(writer);
    writer.saveToFile(path);
}

void loadSceneFile(const std::string& path, const ModifierFactory& factory)
{
    SceneReader reader = SceneReader::fromFile(path);
    loadScene(reader, factory);
}

} // namespace hostsim
