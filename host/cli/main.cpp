// nelhost: the command-line host. With a module alone it loads the module as the host application
// does, lists its classes, creates each one, puts each modifier on a one-triangle mesh and
// evaluates it, and shuts the module down again. With scene options it runs the modifier over
// OBJ meshes (scene_run.h). With --save-scene
// it saves the listing's scene to a file; with --load-scene it loads a saved scene, evaluates it
// and checks that saving it again gives the same bytes.
#include "scene_run.h"

#include <hostsdk/host_app.h>
#include <hostsdk/object_wrapper.h>
#include <hostsdk/plugin_loader.h>
#include <hostsdk/scene_file.h>
#include <hostsdk/scene_stream.h>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace
{

// Texts of the plug-in may be null, which the host shows as empty.
const wchar_t* orEmpty(const wchar_t* text)
{
    return text != nullptr ? text : L"";
}

// Applies `mod` to a new triangle node and evaluates it; reports whether the modifier kept local
// data for the object and whether the UVs came through. The scene owns the modifier afterwards.
bool evaluateOnTriangle(Modifier* mod)
{
    hostsim::HostApp& host = hostsim::HostApp::instance();
    INode* node = host.createNode(L"triangle", hostsim::HostApp::makeTriangle());
    host.applyModifier(node, mod);
    ObjectState os = node->EvalWorldState(0);
    ObjectWrapper wrapper;
    const bool opened = wrapper.Init(0, os, true) != FALSE;
    const bool uvsKept = opened && wrapper.NumMapVerts(1) == 3 && wrapper.GetMapVert(1, 1) == UVVert(1, 0, 0);
    const auto* derived = dynamic_cast<DerivedObject*>(node->GetObjectRef());
    const bool localData = derived != nullptr && derived->GetModContext(0)->localData != nullptr;
    std::printf("evaluated triangle: %s, %s\n", localData ? "local data" : "no local data",
                uvsKept ? "UVs kept" : "UVs changed");
    for (const hostsim::MessageBoxRecord& box : host.messageBoxes())
    {
        std::printf("message box %ls: %ls\n", box.caption.c_str(), box.text.c_str());
    }
    return opened;
}

// Lists class i of the module and creates one object of it; false when either fails.
bool listAndCreate(const hostsim::PluginModule& module, int i)
{
    ClassDesc* desc = module.classDesc(i);
    if (desc == nullptr)
    {
        std::fprintf(stderr, "class %d: no descriptor\n", i);
        return false;
    }
    const Class_ID id = desc->ClassID();
    std::printf("class %d: %ls | %ls | 0x%08x, 0x%08x | super class 0x%x | internal %ls", i,
                orEmpty(desc->ClassName()), orEmpty(desc->Category()), id.PartA(), id.PartB(),
                desc->SuperClassID(), orEmpty(desc->InternalName()));
    const std::wstring nonLocalized = module.nonLocalizedClassName(desc);
    if (!nonLocalized.empty())
    {
        std::printf(" | non-localised %ls", nonLocalized.c_str());
    }
    std::printf("\n");

    auto* object = static_cast<Animatable*>(desc->Create(FALSE));
    if (object == nullptr)
    {
        std::fprintf(stderr, "class %d: create failed\n", i);
        return false;
    }
    std::wstring className;
    object->GetClassName(className);
    const bool sameClass = object->ClassID() == id && object->SuperClassID() == desc->SuperClassID();
    std::printf("created %ls%s\n", className.c_str(), sameClass ? "" : " (class id differs)");
    if (auto* mod = dynamic_cast<Modifier*>(object))
    {
        return evaluateOnTriangle(mod) && sameClass;
    }
    object->DeleteThis();
    return sameClass;
}

// Makes modifiers of the module's classes for a scene being loaded.
hostsim::ModifierFactory moduleFactory(const hostsim::PluginModule& module)
{
    return [&module](SClass_ID superClass, Class_ID classId) -> Modifier* {
        for (int i = 0; i < module.numClasses(); ++i)
        {
            ClassDesc* desc = module.classDesc(i);
            if (desc != nullptr && desc->ClassID() == classId && desc->SuperClassID() == superClass)
            {
                auto* object = static_cast<Animatable*>(desc->Create(TRUE));
                auto* mod = dynamic_cast<Modifier*>(object);
                if (mod == nullptr && object != nullptr)
                {
                    object->DeleteThis();
                }
                return mod;
            }
        }
        return nullptr;
    };
}

// Loads the scene file at path, evaluates every node and saves the scene again in memory; true
// when that gives the bytes of the file and no message box was shown.
bool loadScene(const hostsim::PluginModule& module, const std::string& path)
{
    hostsim::HostApp& host = hostsim::HostApp::instance();
    hostsim::loadSceneFile(path, moduleFactory(module));
    std::printf("loaded scene %s: %zu node(s)\n", path.c_str(), host.nodes().size());
    for (INode* node : host.nodes())
    {
        ObjectState os = node->EvalWorldState(0);
        ObjectWrapper wrapper;
        const auto* derived = dynamic_cast<DerivedObject*>(node->GetObjectRef());
        const bool localData = derived != nullptr && derived->NumModifiers() > 0 &&
                               derived->GetModContext(0)->localData != nullptr;
        std::printf("node %ls: %d modifier(s), %s, %d map vertices\n", node->GetName(),
                    derived != nullptr ? derived->NumModifiers() : 0, localData ? "local data" : "no local data",
                    wrapper.Init(0, os, true) ? wrapper.NumMapVerts(1) : -1);
    }
    hostsim::SceneWriter again;
    hostsim::saveScene(again);
    const bool same = again.bytes() == hostsim::SceneReader::fromFile(path).bytes();
    std::printf("saved again: %s\n", same ? "same scene" : "scene differs");
    for (const hostsim::MessageBoxRecord& box : host.messageBoxes())
    {
        std::printf("message box %ls: %ls\n", box.caption.c_str(), box.text.c_str());
    }
    return same && host.messageBoxes().empty();
}

} // namespace

// The usage text: on stdout when asked for with --help, else on stderr after the reason.
void printUsage(std::FILE* to)
{
    std::fprintf(
        to,
        "usage: nelhost <plug-in module>\n"
        "       nelhost <plug-in module> [--save-scene FILE] [--load-scene FILE]\n"
        "       nelhost <plug-in module> --obj FILE [--obj FILE ...] [--preset FILE]\n"
        "               [--set CONTROL=VALUE ...] [--command NAME ...] [--answer yes|no|ok|cancel ...]\n"
        "               [--close-previews] [--out-dir DIR]\n"
        "Each `o` of an OBJ file (in a file without `o`, each `g`) is an object of the scene; --out-dir\n"
        "gets each file back under its name, with only the UVs the commands changed replaced.\n"
        "--set CONTROL=VALUE: CONTROL is the id of a control of the modifier's rollups, as README\n"
        "lists them (--set 12010=4: a Pixel Margin of 4); a button that sets an option takes 1.\n"
        "Preview windows are closed once drawn with --close-previews or when standard input is no\n"
        "terminal.\n"
        "On a terminal Esc and Ctrl-C stop the running operation (a heuristic search applies its\n"
        "result); a second Ctrl-C ends nelhost.\n"
        "exit status: 0 every command ran, every object is done and no summary counts overlapping or\n"
        "outside islands; 3 the job ran but one of these does not hold; 1 the job could not run (an\n"
        "input or preset that cannot be read, an output that cannot be written: nothing is written);\n"
        "2 a usage error (also two inputs of one name, --set of a button that sets no option, a\n"
        "search only Esc ends, without a terminal, or an --answer that is no button of its box).\n"
        "A signal that ends nelhost before the files take their places ends it by that signal,\n"
        "nothing written: the shell shows 128 + its number (SIGTERM 143, a second Ctrl-C 130).\n"
        "commands:");
    for (const std::string& name : nelhost::commandNames())
    {
        std::fprintf(to, " %s", name.c_str());
    }
    std::fprintf(to, "\n");
}

namespace
{

bool endsWith(const std::string& text, const std::string& ending)
{
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// The reason why the first argument cannot be the plug-in module; empty when it may be one.
std::string notAModule(const std::string& first)
{
    if (first.rfind('-', 0) == 0)
    {
        return "the first argument is the plug-in module (such as build/release/plugin/nelmora.dlm), not the option " + first;
    }
    if (endsWith(first, ".obj"))
    {
        return "the first argument is the plug-in module (such as build/release/plugin/nelmora.dlm), not the OBJ file " + first +
               "; give OBJ files with --obj";
    }
    return {};
}

// How the command line reads: a request for the usage, a mistake, or a job.
enum class CommandLineT
{
    HELP,
    MISTAKE,
    JOB,
};

// Reads argv[first...] as options and their values. --help (or -h) in the place of an option asks
// for the usage; an option's value is never an option of nelhost, so that `--obj -h` neither shows
// the usage and ends in success nor reads a file named -h that the user never meant. --save-scene
// and --load-scene go to their paths; the rest, in order, to `sceneArguments`. `mistake` tells
// what is wrong.
CommandLineT readCommandLine(int argc, char** argv, int first, std::string& savePath, std::string& loadPath,
                             std::vector<std::string>& sceneArguments, std::string& mistake)
{
    for (int i = first; i < argc; ++i)
    {
        const std::string word = argv[i];
        const nelhost::OptionKindT kind = nelhost::optionKind(word);
        if (word == "--help" || word == "-h")
        {
            return CommandLineT::HELP;
        }
        if (kind != nelhost::OptionKindT::VALUE && kind != nelhost::OptionKindT::PATH)
        {
            sceneArguments.push_back(word);
            continue;
        }
        if (i + 1 >= argc)
        {
            mistake = word + " needs a value";
            return CommandLineT::MISTAKE;
        }
        const std::string value = argv[++i];
        if (nelhost::optionKind(value) != nelhost::OptionKindT::NOT_AN_OPTION)
        {
            mistake = word + " needs a value, not the option " + value +
                      (kind == nelhost::OptionKindT::PATH ? " (a file or folder of that name goes as ./" + value + ")" : "");
            return CommandLineT::MISTAKE;
        }
        if (word == "--save-scene" || word == "--load-scene")
        {
            (word == "--save-scene" ? savePath : loadPath) = value;
            continue;
        }
        sceneArguments.push_back(word);
        sceneArguments.push_back(value);
    }
    return CommandLineT::JOB;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string whyNotAModule = argc < 2 ? "" : notAModule(argv[1]);
    std::string savePath;
    std::string loadPath;
    std::vector<std::string> sceneArguments;
    std::string mistake;
    // An option in the module's place is a mistake, unless the command line asks for the usage.
    const int firstOption = argc >= 2 && std::string(argv[1]).rfind('-', 0) == 0 ? 1 : 2;
    const CommandLineT read = readCommandLine(argc, argv, firstOption, savePath, loadPath, sceneArguments, mistake);
    if (read == CommandLineT::HELP)
    {
        printUsage(stdout);
        return 0;
    }
    if (argc < 2 || !whyNotAModule.empty() || read == CommandLineT::MISTAKE)
    {
        const std::string reason = !whyNotAModule.empty() ? whyNotAModule : mistake;
        if (!reason.empty())
        {
            std::fprintf(stderr, "nelhost: %s\n", reason.c_str());
        }
        printUsage(stderr);
        return 2;
    }
    // Wide texts reach the terminal as UTF-8.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    if (!sceneArguments.empty())
    {
        nelhost::SceneRunT run;
        run.module = argv[1];
        if (!savePath.empty() || !loadPath.empty())
        {
            std::fprintf(stderr, "nelhost: --save-scene and --load-scene go with the module alone: they save or load "
                                 "the one-triangle scene of its listing, not a scene of --obj files\n");
            printUsage(stderr);
            return 2;
        }
        if (!nelhost::parseSceneArguments(sceneArguments, run))
        {
            printUsage(stderr);
            return 2;
        }
        // Nobody at a terminal to close a preview window: it closes itself once drawn.
        run.closePreviews = run.closePreviews || isatty(STDIN_FILENO) == 0;
        return nelhost::runScene(run);
    }
    try
    {
        bool ok = true;
        {
            hostsim::PluginModule module(argv[1]);
            std::printf("module %s: %ls, host release %d (SDK 0x%08x)\n", argv[1], orEmpty(module.description()),
                        module.release(), module.version());
            const int count = module.numClasses();
            for (int i = 0; i < count; ++i)
            {
                ok = listAndCreate(module, i) && ok;
            }
            if (!savePath.empty())
            {
                hostsim::saveSceneFile(savePath);
                std::printf("saved scene %s: %zu node(s)\n", savePath.c_str(),
                            hostsim::HostApp::instance().nodes().size());
            }
            hostsim::HostApp::instance().reset();
            if (!loadPath.empty())
            {
                ok = loadScene(module, loadPath) && ok;
                hostsim::HostApp::instance().reset();
            }
        }
        std::printf("shut down\n");
        return ok ? 0 : 1;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "nelhost: %s\n", e.what());
        return 1;
    }
}
