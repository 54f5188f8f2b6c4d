#pragma once
// The single-instance probe and the app window launcher. How a process is
// started or a socket opened on each system lives in platform/process.h.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// True when an instance of this server answers the probe on 127.0.0.1:47321
// within 2 seconds; false in every other case.
bool alreadyRunning();

// Shows url in an Edge or Chrome app window, else in the default browser.
// Never reports a failure.
void openWindow(const std::string& url);

// ---- Parts kept apart so they can be checked without a browser or a clock.

// The probe against any loopback port with any overall limit.
bool probeRunning(int port, std::chrono::milliseconds limit);

// Reading an HTTP reply as far as the probe needs it. `headDone` once the
// status line and headers of the final reply are in; `notHttp` when what came
// cannot be an HTTP reply; `bodyDone` once the body is complete or 64 bytes of
// it are in. `body` holds at most the first 64 body bytes received so far.
struct ProbeReply {
    bool notHttp = false;
    bool headDone = false;
    bool bodyDone = false;
    std::string body;
};
ProbeReply readProbeReply(std::string_view received);
inline constexpr std::size_t probeBodyLimit = 64;

// The two arguments that start a browser as an app window on url.
std::vector<std::string> browserArgs(const std::string& url);

// The Windows candidate list: Edge, then Chrome, each under the folders named
// by ProgramFiles(x86), ProgramFiles and LocalAppData in that order; an unset
// or empty variable adds nothing. `env` reads one variable.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;
std::vector<std::string> windowsBrowserCandidates(const EnvLookup& env);

// A Windows path cleaned the usual way: separators as backslashes, no doubled
// separators, "." and ".." elements resolved, the volume (drive or share) kept.
std::string cleanWindowsPath(std::string_view path);

// Programs tried on systems other than Windows, found on PATH, in this order;
// the default-browser stand-in is xdg-open.
inline constexpr const char* posixBrowsers[] = {"microsoft-edge", "google-chrome", "chromium"};
