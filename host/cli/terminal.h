// The command-line host's face on the terminal: the prompt line as a progress line, message boxes
// printed with the answer they got, and the answers given on the command line.
#pragma once

#include "progress_log.h"

#include <string>
#include <vector>

namespace nelhost
{

// What a run showed, for the exit status.
struct OutcomeTallyT
{
    int errorBoxes = 0;               // boxes titled "Nelmora - ERROR"
    int objectsNotDone = 0;           // objects whose result after an operation is not "Done"
    int incorrectIslandSummaries = 0; // summaries that count overlapping or outside islands
    int previewFailures = 0;          // preview windows that could not open
    // The first --answer that was no button of its box, told as why the job stops; empty when every
    // answer fit.
    std::string unfitAnswer;
};

// Tells on stdout the preview windows that could not open since the last call and counts them.
void reportPreviewFailures(OutcomeTallyT& tally);

// The answer (IDYES, IDNO, IDOK, IDCANCEL) of "yes", "no", "ok" or "cancel"; 0 for anything else.
int parseAnswer(const std::string& word);

// True when a summary's report counts an object or island as overlapping or outside the packing
// area.
bool summaryReportsIncorrectIslands(const std::wstring& report);


// Shows the prompt line on stderr (rewritten in place on a terminal, else as a ProgressLogT) and every
// message box on stdout, and queues `answers` for the boxes in order (after them each box takes its default
// button). The tally is updated as boxes arrive and must outlive the run.
void attachTerminal(const std::vector<int>& answers, OutcomeTallyT& tally);

// Tells on stderr which of `answers`, those given to attachTerminal, no box took. The exit status
// does not change: the boxes all got an answer.
void reportUnusedAnswers(const std::vector<int>& answers);

// Ends a progress line left on a terminal, so that what is printed next starts a line of its own.
void endProgressLine();

// Ends the progress line (a new line when one is pending) and detaches from the host.
void detachTerminal();

} // namespace nelhost
