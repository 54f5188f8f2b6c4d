// The part of the platform layer that is the same on every system: the fault
// seam, the form of error texts, and local time as text. Only the OS calls
// behind it live in posix.cpp and windows.cpp.
#include "common.h"

#include <chrono>
#include <cstdio>

namespace platform {

namespace {

FaultHook faultHook = nullptr;

std::string formatted(const std::tm& local, const char* format) {
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// "Z" for UTC, else "+hh:mm" or "-hh:mm".
std::string zoneSuffix(long offsetSeconds) {
    if (offsetSeconds == 0) return "Z";
    const char sign = offsetSeconds < 0 ? '-' : '+';
    const long offset = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", sign, static_cast<int>(offset / 3600 % 100),
                  static_cast<int>(offset % 3600 / 60));
    return zone;
}

std::tm localAt(long long unixMillis) { return detail::localCalendar(static_cast<std::time_t>(unixMillis / 1000)); }

}  // namespace

namespace detail {

bool injected(FileOp op) { return faultHook && faultHook(op); }

Error opFailure(const char* op, const std::string& what, const std::string& reason) {
    return Error(std::string(op) + " " + what + ": " + reason);
}

Error injectedError(const char* op, const std::string& what) {
    return opFailure(op, what, "input/output error (injected)");
}

}  // namespace detail

void setFaultHook(FaultHook hook) { faultHook = hook; }

Error writeFileSynced(const std::string& path, const std::string& bytes) {
    return writeFileSynced(path, std::vector<std::string_view>{bytes});
}

std::string localTimeRFC3339() {
    const std::time_t now = std::time(nullptr);
    const std::tm local = detail::localCalendar(now);
    return formatted(local, "%Y-%m-%dT%H:%M:%S") + zoneSuffix(detail::utcOffsetSeconds(local, now));
}

std::string localTimeStamp() { return formatted(detail::localCalendar(std::time(nullptr)), "%Y%m%d-%H%M%S"); }

std::string localTimeStamp(long long unixMillis) { return formatted(localAt(unixMillis), "%Y%m%d-%H%M%S"); }

std::string localDay(long long unixMillis) { return formatted(localAt(unixMillis), "%Y-%m-%d"); }

long long unixMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace platform
