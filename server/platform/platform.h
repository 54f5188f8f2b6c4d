#pragma once
// Everything that differs between Windows and the POSIX stand-in. Paths are
// UTF-8 text everywhere; the Windows side converts at this boundary.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../error.h"

namespace platform {

// Environment variable as UTF-8, nullopt when unset.
std::optional<std::string> getEnv(const char* name);

// The user's configuration folder (AppData / XDG_CONFIG_HOME or ~/.config) and
// home folder (USERPROFILE / HOME); empty with an error when not found.
Result<std::string> configDir();
Result<std::string> homeDir();

std::string joinPath(const std::string& a, const std::string& b);

// Creates the folder and its missing parents (0755); an existing folder is fine.
Error makeDirs(const std::string& path);

// Fills buf from the OS's secure random source; false when it cannot.
bool secureRandom(unsigned char* buf, std::size_t n);

struct ReadResult {
    std::string bytes;
    bool notFound = false;
    Error error;  // set for every failure, notFound included
};
ReadResult readFile(const std::string& path);

// Writes bytes to path (create/truncate, 0644), flushes them to stable storage, closes.
Error writeFileSynced(const std::string& path, const std::string& bytes);
// The same for a file made of pieces written one after another, so a large file
// assembled from many held parts needs no joined copy in memory.
Error writeFileSynced(const std::string& path, const std::vector<std::string_view>& pieces);
// Renames from over to (replacing it) and makes the rename durable.
Error replaceFile(const std::string& from, const std::string& to);
Error renameFile(const std::string& from, const std::string& to);
// Appends text, creating the file (0644) when missing.
Error appendFile(const std::string& path, const std::string& text);

// Local time of now in RFC 3339 with whole seconds and zone offset ("Z" for zero).
std::string localTimeRFC3339();
// Local time of now as YYYYMMDD-HHMMSS.
std::string localTimeStamp();
// Milliseconds since the Unix epoch.
long long unixMillis();

void writeStderr(const std::string& text);
void writeStdout(const std::string& text);

// Test seam: when set, file operations consult it and fail when it returns true.
enum class FileOp { open, write, flush, close, rename };
using FaultHook = bool (*)(FileOp op);
void setFaultHook(FaultHook hook);

}  // namespace platform
