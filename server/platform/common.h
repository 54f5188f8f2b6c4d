#pragma once
// What the platform files share, and the few OS calls the shared part needs
// from each side. Private to server/platform/.
#include <ctime>
#include <string>

#include "platform.h"

namespace platform::detail {

// True when the test seam asks for `op` to fail.
bool injected(FileOp op);

// "<op> <what>: <reason>", the form of every file error the layer reports.
Error opFailure(const char* op, const std::string& what, const std::string& reason);
// The failure an injected fault stands for.
Error injectedError(const char* op, const std::string& what);

// Each side's own: the local calendar time of `when`, and that time's offset
// from UTC in seconds (east positive).
std::tm localCalendar(std::time_t when);
long utcOffsetSeconds(const std::tm& local, std::time_t when);

}  // namespace platform::detail
