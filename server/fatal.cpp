/*
 * Reports a fatal error and ends the process. One timestamped line goes to error.log, to standard
 * error and to a message box, and the exit status is 1.
 */
#include "fatal.h"

#include <cstdlib>

#include "platform/platform.h"

void fail(const std::string& folder, const Error& error) {
    const std::string line = platform::localTimeRFC3339() + " " + error.text() + "\n";
    if (!folder.empty()) (void)platform::appendFile(platform::joinPath(folder, "error.log"), line);  // best effort
    platform::writeStderr(line);
    platform::showFatalMessage(line.substr(0, line.size() - 1));
    std::_Exit(1);
}
