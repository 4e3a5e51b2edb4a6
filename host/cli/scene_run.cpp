#include "scene_run.h"

#include "obj_io.h"
#include "terminal.h"

#include <hostsdk/function_publishing.h>
#include <hostsdk/host_app.h>
#include <hostsdk/interface.h>
#include <hostsdk/plugin_loader.h>

#include <cstdio>
#include <exception>
#include <set>
#include <stdexcept>

namespace nelhost
{

namespace
{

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

std::wstring widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// The file name without folders and extension, made unique among `taken`.
std::string objectName(const std::string& path, std::set<std::string>& taken)
{
    std::string name = path.substr(path.find_last_of('/') + 1);
    name = name.substr(0, name.find_last_of('.'));
    if (name.empty())
    {
        name = "object";
    }
    std::string unique = name;
    for (int i = 2; !taken.insert(unique).second; ++i)
    {
        unique = name + "_" + std::to_string(i);
    }
    return unique;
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
        throw std::runtime_error("the modifier refused " + std::string(function.begin(), function.end()));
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
            refused = "control " + std::to_string(id) + " cannot be set to " + std::string(value.begin(), value.end());
            break;
        }
    }
    mod.EndEditParams(ip, 0, nullptr);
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
    control = {std::stoi(text.substr(0, equals)), widen(text.substr(equals + 1))};
    return true;
}

int runLoaded(const SceneRunT& run, hostsim::PluginModule& module, BoxTallyT& tally)
{
    hostsim::HostApp& host = hostsim::HostApp::instance();
    std::vector<std::pair<INode*, std::string>> nodes;
    std::set<std::string> taken;
    for (const std::string& path : run.objFiles)
    {
        const std::string name = objectName(path, taken);
        INode* node = host.createNode(widen(name), readObjFile(path));
        nodes.emplace_back(node, name);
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
    for (const auto& entry : nodes)
    {
        host.applyModifier(entry.first, mod);
        host.select(entry.first);
    }
    Interface* ip = GetCOREInterface();
    ip->RedrawViews(ip->GetTime());
    FPInterface& published = commandsOf(*mod);
    if (!run.preset.empty())
    {
        invoke(published, L"openPreset", {widen(run.preset)});
    }
    setControls(run, *mod);
    for (const std::string& name : run.commands)
    {
        const CommandT* command = findCommand(name);
        std::printf("--- %s ---\n", name.c_str());
        std::fflush(stdout);
        std::vector<std::wstring> args;
        if (command->argument != nullptr)
        {
            args.emplace_back(command->argument);
        }
        invoke(published, command->function, args);
        ip->RedrawViews(ip->GetTime());
    }
    for (const auto& [node, name] : nodes)
    {
        ObjectState os = node->EvalWorldState(ip->GetTime());
        if (!run.outDir.empty())
        {
            const std::string path = run.outDir + "/" + name + ".obj";
            writeObjFile(path, name, os, 1);
            std::printf("wrote %s\n", path.c_str());
        }
    }
    const bool clean = tally.errorBoxes == 0 && tally.failedSummaries == 0;
    std::printf(clean ? "nelhost: every command ran and every object is done\n"
                      : "nelhost: %d error box(es) and %d summary(ies) with objects not done\n",
                tally.errorBoxes, tally.failedSummaries);
    return clean ? 0 : 3;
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
        hostsim::PluginModule module(run.module);
        attachTerminal(run.answers, tally);
        int status = 1;
        try
        {
            status = runLoaded(run, module, tally);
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
