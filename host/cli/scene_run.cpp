#include "scene_run.h"

#include "escape_keys.h"
#include "exit_signals.h"
#include "modifier_panel.h"
#include "obj_io.h"
#include "output_files.h"
#include "preview_watch.h"
#include "terminal.h"
#include "common/text_conversion.h"

#include <hostsdk/function_publishing.h>
#include <hostsdk/host_app.h>
#include <hostsdk/interface.h>
#include <hostsdk/plugin_loader.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>

namespace nelhost
{

namespace
{

// The map channel that holds the texture coordinates of the OBJ files.
constexpr int mapChannel = 1;

// A command of the command line, the published function (with its argument) it calls and the
// Operators rollup's button that runs it.
struct CommandT
{
    const char* name;
    const wchar_t* function;
    const wchar_t* argument; // null: none
    bool operation;          // runs an engine operation, which gives each object a result
    bool changesOptions;     // may change the options the commands after it run with
    int button;
};

const CommandT commands[] = {
    {"pack", L"packUvs", nullptr, true, false, 1090},
    {"align", L"alignSimilarUvs", nullptr, true, false, 1080},
    {"display-original", L"displayUvs", L"0", true, false, 1030},
    {"display-aligned", L"displayUvs", L"1", true, false, 1040},
    {"display-packed", L"displayUvs", L"2", true, false, 1050},
    {"copy-from-previous", L"copyFromPrevious", nullptr, false, true, 1150},
    {"reset", L"resetToDefaults", nullptr, false, true, 1140},
    {"discard-aligned", L"discardUvs", L"1", false, false, 1060},
    {"discard-packed", L"discardUvs", L"2", false, false, 1070},
};

// The other buttons of the rollups that set no option, and why --set does not click them.
struct ButtonsT
{
    std::vector<int> ids;
    const char* why;
};

const ButtonsT buttonsThatSetNoOption[] = {
    {{1130}, "it opens a preset: use --preset FILE"},
    {{1120}, "it saves a preset, which nelhost does not do"},
    {{1970, 19980, 1990, 12990, 5980, 6990}, "it opens a help page, which nelhost does not do"},
    {{2030, 4970, 4980, 4990, 12950, 11010, 5990}, "it only shows a tooltip"},
};

// The buttons that set an option: the rotation step's "Set:" buttons and Set Tile. A button has no
// value to set: --set clicks it with the value 1 alone, so that 3131=0 does not click it unasked.
const int buttonsThatSetAnOption[] = {3130, 3131, 3132, 3133, 3134, 3135, 3136, 3137,
                                      3138, 3139, 3140, 3141, 3142, 3143, 7050};
const char* const buttonClick = "1";

// Why --set does not click control `id`; empty for a control that sets an option. A command
// goes through --command, which checks its options before anything runs and judges its result.
std::string whyNotClicked(int id)
{
    for (const CommandT& command : commands)
    {
        if (command.button == id)
        {
            return std::string("it runs a command: use --command ") + command.name;
        }
    }
    for (const ButtonsT& buttons : buttonsThatSetNoOption)
    {
        if (std::find(buttons.ids.begin(), buttons.ids.end(), id) != buttons.ids.end())
        {
            return buttons.why;
        }
    }
    return {};
}

// A job that the command line asks for but that cannot be carried out as asked (status 2).
class UsageErrorT : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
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

// Where an input file is written back.
std::string outputPathOf(const SceneRunT& run, const std::string& input)
{
    const std::string& folder = *run.outDir;
    return folder + (folder.back() == '/' ? "" : "/") + fileNameOf(input);
}

// An output that cannot be written ends the job before any command runs, not after a long pack.
void checkOutputs(const SceneRunT& run)
{
    if (run.outDir->empty())
    {
        throw std::runtime_error("--out-dir is empty; name the folder to write the files into");
    }
    std::vector<std::string> paths;
    for (const std::string& input : run.objFiles)
    {
        paths.push_back(outputPathOf(run, input));
    }
    checkReplaceable(paths);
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

// Calls a published function; true when it did its work, false when it ran but did not (the
// user declined it, or it found nothing to act on).
bool invoke(FPInterface& published, const std::wstring& function, const std::vector<std::wstring>& args)
{
    const int status = published.Invoke(function, args);
    if (status != FPS_OK && status != FPS_NOT_DONE)
    {
        throw std::runtime_error("the modifier refused " + utf16ToUtf8(function));
    }
    return status == FPS_OK;
}

// Reads "ID=VALUE" of --set; false (with the reason on stderr) when it is not one.
bool parseControl(const std::string& text, std::pair<int, std::wstring>& control)
{
    const std::size_t equals = text.find('=');
    if (equals == 0 || equals == std::string::npos || equals > 9 ||
        text.find_first_not_of("0123456789") != equals)
    {
        std::fprintf(stderr, "nelhost: --set takes CONTROL=VALUE (a control's id, such as 12010=4), not %s\n",
                     text.c_str());
        return false;
    }
    const std::string value = text.substr(equals + 1);
    if (!isDecimal(value))
    {
        std::fprintf(stderr,
                     "nelhost: --set takes CONTROL=VALUE, not %s: \"%s\" is not a number (digits with an optional sign, point "
                     "and exponent: 4, -0.5, 1e-3)\n",
                     text.c_str(), value.c_str());
        return false;
    }
    // A control holds at most single precision: a number that is not 0 but smaller than the
    // smallest normal float would be taken as 0, or without its digits (1e-400 reads as 0 already).
    const bool typedAsZero = value.substr(0, value.find_first_of("eE")).find_first_of("123456789") == std::string::npos;
    if (!typedAsZero && std::fabs(std::strtod(value.c_str(), nullptr)) < FLT_MIN)
    {
        std::fprintf(stderr,
                     "nelhost: --set takes CONTROL=VALUE, not %s: %s is not 0, yet closer to 0 than %g, the smallest "
                     "number a control holds in full, which would take it as 0 or lose its digits\n",
                     text.c_str(), value.c_str(), FLT_MIN);
        return false;
    }
    control = {std::stoi(text.substr(0, equals)), utf8ToUtf16(value)};
    const int* const button = std::find(std::begin(buttonsThatSetAnOption), std::end(buttonsThatSetAnOption), control.first);
    if (button != std::end(buttonsThatSetAnOption) && value != buttonClick)
    {
        std::fprintf(stderr,
                     "nelhost: --set %s: a button takes the value %s alone, which clicks it (--set %d=%s)\n",
                     text.c_str(), buttonClick, control.first, buttonClick);
        return false;
    }
    return true;
}

// The last line of a run and its exit status.
int reportOutcome(const OutcomeTallyT& tally, int commandsNotRun, bool wrote)
{
    const bool clean = commandsNotRun == 0 && tally.errorBoxes == 0 && tally.objectsNotDone == 0 &&
                       tally.incorrectIslandSummaries == 0;
    if (clean)
    {
        std::printf("nelhost: every command ran and every object is done\n");
    }
    else
    {
        std::printf("nelhost: %d command(s) not run, %d error box(es), %d object(s) not done, %d summary(ies) "
                    "with overlapping or outside islands\n",
                    commandsNotRun, tally.errorBoxes, tally.objectsNotDone, tally.incorrectIslandSummaries);
    }
    if (tally.previewFailures > 0)
    {
        std::printf("nelhost: %d preview window(s) could not open\n", tally.previewFailures);
    }
    if (!wrote)
    {
        std::printf("nelhost: nothing was written: without --out-dir the results stay in memory\n");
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

// Each file with its objects' resulting UVs, into the output folder under its own name; all of
// them or, when one cannot be written, none.
void writeFiles(const SceneRunT& run, std::vector<SceneFileT>& files)
{
    Interface* ip = GetCOREInterface();
    std::vector<OutputFileT> outputs;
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
        outputs.push_back({outputPathOf(run, entry.path), entry.file.text()});
    }
    SignalWriteGateT gate;
    writeAllOrNothing(outputs, &gate);
    for (const OutputFileT& output : outputs)
    {
        std::printf("wrote %s\n", output.path.c_str());
    }
}

// Loads the preset into the modifier; a preset it cannot read (it says why in an error box) ends
// the job before any command runs.
void loadPreset(FPInterface& published, const std::string& preset, const OutcomeTallyT& tally)
{
    if (preset.empty())
    {
        throw std::runtime_error("--preset names no file (the path is empty); no command ran");
    }
    const int errorBoxes = tally.errorBoxes;
    invoke(published, L"openPreset", {utf8ToUtf16(preset)});
    if (tally.errorBoxes != errorBoxes)
    {
        throw std::runtime_error("the preset " + preset + " cannot be read; no command ran");
    }
}

// A search that only the artist can end (with ESC), when no key can reach nelhost to end it,
// would never end: a pack that would run one is refused. Keys reach it only while it listens to
// them and the terminal is its own (a job started in the background never listens, even once
// brought to the foreground). `afterCommands` tells that commands ran before it.
void refuseEndlessSearch(Modifier& mod, const EscapeKeysT& keys, bool afterCommands)
{
    if ((keys.listening() && keysReachNelhost()) || !searchEndsOnlyOnEscape(mod))
    {
        return;
    }
    throw UsageErrorT(std::string("heuristicSearchTime 0 (with heuristicMaxWaitTime 0) lets the heuristic search of "
                                  "a pack run until Esc is pressed, and standard input is not a terminal that "
                                  "nelhost reads keys from; set heuristicSearchTime (or heuristicMaxWaitTime) above "
                                  "0 in the preset, or with --set 5020=SECONDS") +
                      (afterCommands ? "; the commands before that pack ran, and nothing is written" : ""));
}

// Before any command runs: the packs that run with the options as they now stand, those before
// any command that may change them, are judged by these options. A pack after such a command is
// judged when its turn comes.
void refuseEndlessSearchUpFront(const SceneRunT& run, Modifier& mod, const EscapeKeysT& keys)
{
    for (const std::string& name : run.commands)
    {
        const CommandT* command = findCommand(name);
        if (command->changesOptions)
        {
            return;
        }
        if (name == "pack")
        {
            refuseEndlessSearch(mod, keys, false);
            return;
        }
    }
}

// An --answer that is no button of its box is a mistake in the command line: the job stops at the
// first moment it can, before the next command, and writes nothing.
void stopOnUnfitAnswer(const OutcomeTallyT& tally)
{
    if (!tally.unfitAnswer.empty())
    {
        throw UsageErrorT(tally.unfitAnswer + "; nelhost stops here (no further command runs) and writes nothing");
    }
}

// Presses the modifier's commands in order, with the terminal's keys as the host's ESC while they
// run; counts the objects each operation leaves not done. Returns the number of commands that did
// not do their work (declined at their question, or refused by the modifier).
int runCommands(const SceneRunT& run, Modifier& mod, EscapeKeysT& keys, OutcomeTallyT& tally)
{
    int notRun = 0;
    Interface* ip = GetCOREInterface();
    FPInterface& published = commandsOf(mod);
    const int objectCount = static_cast<int>(hostsim::HostApp::instance().nodes().size());
    for (const std::string& name : run.commands)
    {
        stopOnUnfitAnswer(tally);
        const CommandT* command = findCommand(name);
        if (name == "pack")
        {
            refuseEndlessSearch(mod, keys, true);
        }
        endProgressLine();
        std::printf("--- %s ---\n", name.c_str());
        std::fflush(stdout);
        std::vector<std::wstring> args;
        if (command->argument != nullptr)
        {
            args.emplace_back(command->argument);
        }
        keys.dropUntakenPresses();
        const bool done = invoke(published, command->function, args);
        ip->RedrawViews(ip->GetTime());
        reportPreviewFailures(tally);
        if (command->operation)
        {
            tally.objectsNotDone += objectsNotDone(mod, objectCount);
        }
        if (!done)
        {
            endProgressLine();
            std::printf("nelhost: %s did not run: declined at its question, or refused by the modifier\n",
                        name.c_str());
            ++notRun;
        }
    }
    stopOnUnfitAnswer(tally);
    return notRun;
}

int runLoaded(const SceneRunT& run, hostsim::PluginModule& module, std::vector<SceneFileT>& files,
              EscapeKeysT& keys, OutcomeTallyT& tally)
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
    if (run.preset)
    {
        loadPreset(commandsOf(*mod), *run.preset, tally);
    }
    setControls(*mod, run.controls);
    refuseEndlessSearchUpFront(run, *mod, keys);
    const int commandsNotRun = runCommands(run, *mod, keys, tally);
    endProgressLine();
    reportUnusedAnswers(run.answers);
    if (run.outDir)
    {
        writeFiles(run, files);
    }
    return reportOutcome(tally, commandsNotRun, run.outDir.has_value());
}

} // namespace

OptionKindT optionKind(const std::string& word)
{
    static const std::map<std::string, OptionKindT> options = {
        {"--obj", OptionKindT::PATH},         {"--preset", OptionKindT::PATH},
        {"--out-dir", OptionKindT::PATH},     {"--save-scene", OptionKindT::PATH},
        {"--load-scene", OptionKindT::PATH},  {"--set", OptionKindT::VALUE},
        {"--command", OptionKindT::VALUE},    {"--answer", OptionKindT::VALUE},
        {"--close-previews", OptionKindT::SWITCH}, {"--help", OptionKindT::SWITCH},
        {"-h", OptionKindT::SWITCH},
    };
    const auto found = options.find(word);
    return found != options.end() ? found->second : OptionKindT::NOT_AN_OPTION;
}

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
        if (flag.rfind('-', 0) != 0)
        {
            std::fprintf(stderr, "nelhost: unexpected argument %s (an OBJ file goes with --obj FILE)\n", flag.c_str());
            return false;
        }
        if (optionKind(flag) == OptionKindT::NOT_AN_OPTION)
        {
            std::fprintf(stderr, "nelhost: unknown option %s\n", flag.c_str());
            return false;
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
                return false;
            }
            const std::string why = whyNotClicked(control.first);
            if (!why.empty())
            {
                std::fprintf(stderr, "nelhost: --set does not click button %d: %s\n", control.first, why.c_str());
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
            std::fprintf(stderr, "nelhost: %s does not go with --obj\n", flag.c_str());
            return false;
        }
    }
    if (run.objFiles.empty())
    {
        std::fprintf(stderr, "nelhost: no --obj file given\n");
        return false;
    }
    if (!run.outDir)
    {
        return true;
    }
    // Each input goes back under its own name: two of one name would take each other's place.
    std::map<std::string, const std::string*> inputsByName;
    for (const std::string& path : run.objFiles)
    {
        const auto [named, fresh] = inputsByName.emplace(fileNameOf(path), &path);
        if (!fresh)
        {
            std::fprintf(stderr, "nelhost: %s and %s would both be written as %s/%s\n", named->second->c_str(),
                         path.c_str(), run.outDir->c_str(), named->first.c_str());
            return false;
        }
    }
    return true;
}

int runScene(const SceneRunT& run)
{
    OutcomeTallyT tally;
    hostsim::HostApp& host = hostsim::HostApp::instance();
    handleExitSignals();
    try
    {
        // The keys stay nelhost's until it ends, so that Ctrl-C never cuts the writing short.
        EscapeKeysT keys;
        std::vector<SceneFileT> files = readFiles(run);
        if (run.outDir)
        {
            checkOutputs(run);
        }
        watchPreviews(run.closePreviews);
        hostsim::PluginModule module(run.module);
        attachTerminal(run.answers, tally);
        int status = 1;
        try
        {
            status = runLoaded(run, module, files, keys, tally);
        }
        catch (const UsageErrorT& e)
        {
            detachTerminal();
            std::fprintf(stderr, "nelhost: %s\n", e.what());
            status = 2;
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
