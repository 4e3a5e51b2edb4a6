#include "scene_run.h"

#include "obj_io.h"
#include "preview_watch.h"
#include "terminal.h"
#include "common/text_conversion.h"

#include <hostsdk/function_publishing.h>
#include <hostsdk/host_app.h>
#include <hostsdk/interface.h>
#include <hostsdk/plugin_loader.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <set>
#include <stdexcept>

namespace nelhost
{

namespace
{

// The map channel that holds the texture coordinates of the OBJ files.
constexpr int mapChannel = 1;

// A command of the command line and the published function (with its argument) it calls.
struct CommandT
{
    const char* name;
    const wchar_t* function;
    const wchar_t* argument; // null: none
};

const CommandT commands[] = {
    {"pack", L"packUvs", nullptr},
    {"align", L"alignSimilarUvs", nullptr},
    {"display-original", L"displayUvs", L"0"},
    {"display-aligned", L"displayUvs", L"1"},
    {"display-packed", L"displayUvs", L"2"},
    {"copy-from-previous", L"copyFromPrevious", nullptr},
    {"reset", L"resetToDefaults", nullptr},
    {"discard-aligned", L"discardUvs", L"1"},
    {"discard-packed", L"discardUvs", L"2"},
};

const CommandT* findCommand(const std::string& name)
{
    for (const CommandT& command : commands)
    {
        if (name == command.name)
        {
            return &command;
        }
    }
    return nullptr;
}

// The object names of the scene are unique: a repeated name gets "_2", "_3", ...
std::string uniqueName(const std::string& name, std::set<std::string>& taken)
{
    std::string unique = name;
    for (int i = 2; !taken.insert(unique).second; ++i)
    {
        unique = name + "_" + std::to_string(i);
    }
    return unique;
}

std::string fileNameOf(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

// The name of the file written for `path` in the output folder: its own, made unique among
// `taken` (two inputs of one name from different folders).
std::string outputName(const std::string& path, std::set<std::string>& taken)
{
    const std::string name = fileNameOf(path);
    const std::size_t dot = name.find_last_of('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    std::string unique = name;
    for (int i = 2; !taken.insert(unique).second; ++i)
    {
        unique = stem + "_" + std::to_string(i) + extension;
    }
    return unique;
}

// Writes `text` to `path` through a temporary file beside it, so that a failed write leaves
// whatever was there before.
void writeWhole(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".nelhost-tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out.flush())
        {
            out.close();
            std::remove(temporary.c_str());
            throw std::runtime_error("cannot write " + path);
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        std::remove(temporary.c_str());
        throw std::runtime_error("cannot write " + path);
    }
}

// The modifier's published functions; the modifier is made by the module's first class.
FPInterface& commandsOf(Modifier& mod)
{
    auto* published = static_cast<FPInterface*>(mod.GetInterface(FP_INTERFACE_ID));
    if (published == nullptr)
    {
        throw std::runtime_error("the modifier publishes no functions");
    }
    return *published;
}

void invoke(FPInterface& published, const std::wstring& function, const std::vector<std::wstring>& args)
{
    const int status = published.Invoke(function, args);
    if (status != FPS_OK)
    {
        throw std::runtime_error("the modifier refused " + utf16ToUtf8(function));
    }
}

// Opens the modifier's panel, sets each control as the artist would and closes the panel again.
void setControls(const SceneRunT& run, Modifier& mod)
{
    if (run.controls.empty())
    {
        return;
    }
    hostsim::HostApp& host = hostsim::HostApp::instance();
    Interface* ip = GetCOREInterface();
    mod.BeginEditParams(ip, 0, nullptr);
    std::string refused;
    for (const auto& [id, value] : run.controls)
    {
        if (!host.setControl(id, value))
        {
            refused = "control " + std::to_string(id) + " cannot be set to " + utf16ToUtf8(value);
            break;
        }
    }
    mod.EndEditParams(ip, 0, nullptr);
    // As the host does after a change in the panel: a control may have changed what the modifier
    // reads (the map channel), and its commands act on the objects as evaluated.
    ip->RedrawViews(ip->GetTime());
    if (!refused.empty())
    {
        throw std::runtime_error(refused);
    }
}

// Reads "ID=VALUE" of --set; false when it is not one.
bool parseControl(const std::string& text, std::pair<int, std::wstring>& control)
{
    const std::size_t equals = text.find('=');
    if (equals == 0 || equals == std::string::npos || equals > 9 ||
        text.find_first_not_of("0123456789") != equals)
    {
        return false;
    }
    const std::string value = text.substr(equals + 1);
    if (!isDecimal(value))
    {
        return false;
    }
    control = {std::stoi(text.substr(0, equals)), utf8ToUtf16(value)};
    return true;
}

// The last line of a run and its exit status.
int reportOutcome(const BoxTallyT& tally)
{
    const bool clean =
        tally.errorBoxes == 0 && tally.failedSummaries == 0 && tally.incorrectIslandSummaries == 0;
    if (clean)
    {
        std::printf("nelhost: every command ran and every object is done\n");
    }
    else
    {
        std::printf("nelhost: %d error box(es), %d summary(ies) with objects not done, %d summary(ies) with "
                    "overlapping or outside islands\n",
                    tally.errorBoxes, tally.failedSummaries, tally.incorrectIslandSummaries);
    }
    if (tally.previewFailures > 0)
    {
        std::printf("nelhost: %d preview window(s) could not open\n", tally.previewFailures);
    }
    return clean ? 0 : 3;
}

// An OBJ file of the scene and the node of each of its objects.
struct SceneFileT
{
    std::string path;
    ObjFileT file;
    struct NodeT
    {
        INode* node;
        std::vector<std::size_t> meshFaces;
    };
    std::vector<NodeT> nodes;
};

// Every file is read before anything else happens, so that input that cannot be read ends the
// job before it has changed anything.
std::vector<SceneFileT> readFiles(const SceneRunT& run)
{
    std::vector<SceneFileT> files;
    for (const std::string& path : run.objFiles)
    {
        files.push_back({path, ObjFileT::read(path), {}});
        if (files.back().file.faces().empty())
        {
            throw std::runtime_error(path + " holds no face");
        }
    }
    return files;
}

// One node per object of each file, named after the object.
void buildScene(std::vector<SceneFileT>& files)
{
    hostsim::HostApp& host = hostsim::HostApp::instance();
    std::set<std::string> taken;
    for (SceneFileT& entry : files)
    {
        for (const ObjObjectT& object : entry.file.objects())
        {
            std::vector<std::size_t> meshFaces;
            std::vector<std::string> notes;
            PolyObject* mesh = buildMeshObject(entry.file, object, mapChannel, meshFaces, notes);
            const std::string name = uniqueName(object.name, taken);
            for (const std::string& note : notes)
            {
                std::fprintf(stderr, "nelhost: %s, object %s: %s\n", entry.path.c_str(), name.c_str(),
                             note.c_str());
            }
            if (meshFaces.empty())
            {
                delete mesh;
                std::fprintf(stderr,
                             "nelhost: %s, object %s: no polygon to work on; it is written back as it is\n",
                             entry.path.c_str(), name.c_str());
                continue;
            }
            entry.nodes.push_back({host.createNode(utf8ToUtf16(name), mesh), std::move(meshFaces)});
        }
    }
}

// Each file with its objects' resulting UVs, into the output folder under its own name.
void writeFiles(const SceneRunT& run, std::vector<SceneFileT>& files)
{
    Interface* ip = GetCOREInterface();
    std::set<std::string> taken;
    for (SceneFileT& entry : files)
    {
        for (SceneFileT::NodeT& node : entry.nodes)
        {
            ObjectState os = node.node->EvalWorldState(ip->GetTime());
            if (!takeMeshUvs(os, mapChannel, node.meshFaces, entry.file))
            {
                std::fprintf(
                    stderr,
                    "nelhost: the UVs of object %ls no longer match its faces; they are written as read\n",
                    node.node->GetName());
            }
        }
        const std::string path = run.outDir + "/" + outputName(entry.path, taken);
        writeWhole(path, entry.file.text());
        std::printf("wrote %s\n", path.c_str());
    }
}

int runLoaded(const SceneRunT& run, hostsim::PluginModule& module, std::vector<SceneFileT>& files,
              BoxTallyT& tally)
{
    hostsim::HostApp& host = hostsim::HostApp::instance();
    buildScene(files);
    if (host.nodes().empty())
    {
        throw std::runtime_error("no object has a polygon to work on");
    }
    // Made only once the scene stands: the scene owns the modifier from the moment it is applied.
    ClassDesc* desc = module.classDesc(0);
    auto* object = desc != nullptr ? static_cast<Animatable*>(desc->Create(FALSE)) : nullptr;
    auto* mod = dynamic_cast<Modifier*>(object);
    if (mod == nullptr)
    {
        if (object != nullptr)
        {
            object->DeleteThis();
        }
        throw std::runtime_error("the module's first class is not a modifier");
    }
    // One modifier over the whole selection, as the user applies it to several objects.
    for (INode* node : host.nodes())
    {
        host.applyModifier(node, mod);
        host.select(node);
    }
    Interface* ip = GetCOREInterface();
    ip->RedrawViews(ip->GetTime());
    FPInterface& published = commandsOf(*mod);
    if (!run.preset.empty())
    {
        invoke(published, L"openPreset", {utf8ToUtf16(run.preset)});
    }
    setControls(run, *mod);
    for (const std::string& name : run.commands)
    {
        const CommandT* command = findCommand(name);
        endProgressLine();
        std::printf("--- %s ---\n", name.c_str());
        std::fflush(stdout);
        std::vector<std::wstring> args;
        if (command->argument != nullptr)
        {
            args.emplace_back(command->argument);
        }
        invoke(published, command->function, args);
        ip->RedrawViews(ip->GetTime());
        reportPreviewFailures(tally);
    }
    endProgressLine();
    if (!run.outDir.empty())
    {
        writeFiles(run, files);
    }
    return reportOutcome(tally);
}

} // namespace

const std::vector<std::string>& commandNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const CommandT& command : commands)
        {
            all.emplace_back(command.name);
        }
        return all;
    }();
    return names;
}

bool parseSceneArguments(const std::vector<std::string>& args, SceneRunT& run)
{
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& flag = args[i];
        if (flag == "--close-previews")
        {
            run.closePreviews = true;
            continue;
        }
        if (i + 1 >= args.size())
        {
            std::fprintf(stderr, "nelhost: %s needs a value\n", flag.c_str());
            return false;
        }
        const std::string& value = args[++i];
        if (flag == "--obj")
        {
            run.objFiles.push_back(value);
        }
        else if (flag == "--preset")
        {
            run.preset = value;
        }
        else if (flag == "--set")
        {
            std::pair<int, std::wstring> control;
            if (!parseControl(value, control))
            {
                std::fprintf(stderr, "nelhost: --set takes CONTROL=VALUE, not %s\n", value.c_str());
                return false;
            }
            run.controls.push_back(control);
        }
        else if (flag == "--command")
        {
            if (findCommand(value) == nullptr)
            {
                std::fprintf(stderr, "nelhost: unknown command %s\n", value.c_str());
                return false;
            }
            run.commands.push_back(value);
        }
        else if (flag == "--answer")
        {
            const int answer = parseAnswer(value);
            if (answer == 0)
            {
                std::fprintf(stderr, "nelhost: unknown answer %s (yes, no, ok, cancel)\n", value.c_str());
                return false;
            }
            run.answers.push_back(answer);
        }
        else if (flag == "--out-dir")
        {
            run.outDir = value;
        }
        else
        {
            std::fprintf(stderr, "nelhost: unknown option %s\n", flag.c_str());
            return false;
        }
    }
    if (run.objFiles.empty())
    {
        std::fprintf(stderr, "nelhost: no --obj file given\n");
        return false;
    }
    return true;
}

int runScene(const SceneRunT& run)
{
    BoxTallyT tally;
    hostsim::HostApp& host = hostsim::HostApp::instance();
    try
    {
        std::vector<SceneFileT> files = readFiles(run);
        watchPreviews(run.closePreviews);
        hostsim::PluginModule module(run.module);
        attachTerminal(run.answers, tally);
        int status = 1;
        try
        {
            status = runLoaded(run, module, files, tally);
        }
        catch (const std::exception& e)
        {
            detachTerminal();
            std::fprintf(stderr, "nelhost: %s\n", e.what());
        }
        detachTerminal();
        // The modifier goes with the scene, while its module is still loaded.
        host.reset();
        return status;
    }
    catch (const std::exception& e)
    {
        host.reset();
        std::fprintf(stderr, "nelhost: %s\n", e.what());
        return 1;
    }
}

} // namespace nelhost
