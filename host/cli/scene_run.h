// The command-line host's main job: a scene from OBJ files with the modifier on every object,
// options from a preset file, the modifier's commands in order, and each object's resulting UVs
// written as OBJ.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nelhost
{

struct SceneRunT
{
    std::string module;                // the plug-in module to load
    std::vector<std::string> objFiles; // one scene object per `o` (or `g`) of each file
    std::optional<std::string> preset; // a preset file for the options; none: the defaults
    // Controls of the modifier's rollups set before the commands run: control id and value (see
    // hostsim::HostApp::setControl), in order.
    std::vector<std::pair<int, std::wstring>> controls;
    std::vector<std::string> commands; // see commandNames()
    std::vector<int> answers;          // message-box answers, in order
    std::optional<std::string> outDir; // where the OBJ files go, each under its own name; none: nothing is written
    bool closePreviews = false;        // close each preview window once drawn (nobody there to close it)
};

// The command names runScene takes, in the order of the modifier's buttons.
const std::vector<std::string>& commandNames();

// What follows an option of nelhost's command line (those of the module alone, --save-scene and
// --load-scene, included): nothing, a value, or a value that names a file or folder. NOT_AN_OPTION
// for a word that is none.
enum class OptionKindT
{
    NOT_AN_OPTION,
    SWITCH,
    VALUE,
    PATH,
};
OptionKindT optionKind(const std::string& word);

// Parses the scene options that follow the module path; false (with the reason on stderr) for
// an unknown or incomplete option, an argument that no option takes, or --set of a button that
// sets no option (a command's button names the --command that runs it).
bool parseSceneArguments(const std::vector<std::string>& args, SceneRunT& run);

// Runs the job. Returns 0 when every command ran (none was declined at its question or refused
// by the modifier), every operation left each object done and no box reported an error or
// overlapping or outside islands; 3 when one of these does not hold; 1 when the job could not be
// carried out (an input file or the preset that cannot be read, a control that refuses its value,
// an output that cannot be written: the reason on stderr, and nothing is written); 2 when the job
// as asked could never end (a pack whose heuristic search only Esc ends, with no terminal to press
// it on, judged by the options that pack runs with; nothing is written). Keys of the terminal stop
// operations while it runs (escape_keys.h); a signal that ends it leaves no output half-written
// (exit_signals.h).
int runScene(const SceneRunT& run);

} // namespace nelhost
