// The preview windows that the plug-in opens in this process, as the person in front of the
// screen sees them: a window that cannot open is told on the terminal, and when nobody is there
// to close a window, it is closed as soon as it has been drawn.
#pragma once

#include <string>
#include <vector>

namespace nelhost
{

// From now on, closes every preview window the operation waits for once it has been drawn
// (`closeWhenDrawn`), or leaves them to the user.
void watchPreviews(bool closeWhenDrawn);

// Why preview windows could not open since the last call, oldest first.
std::vector<std::string> takePreviewFailures();

} // namespace nelhost
