#pragma once
// Everything that differs between Windows and the POSIX stand-in. Paths are
// UTF-8 text everywhere; the Windows side converts at this boundary.
#include <cstddef>
#include <cstdint>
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

// Makes large freed buffers go back to the system rather than stay with the
// process: a full history is read, parsed and sent in buffers of its size,
// and the held records are all the memory the process needs afterwards.
void returnFreedMemoryPromptly();

// Asks for the pages of a large buffer that is about to be filled to come in
// large units where the system offers them: filling tens of megabytes a page
// at a time is most of what reading a full history costs.
void preferLargePages(const char* start, std::size_t size);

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
// Copies the file at `from` to `to` (create/truncate, 0644) with the copying
// left to the system, flushes it to stable storage and closes it. A missing
// source is `sourceMissing` with its error.
struct CopyResult {
    bool sourceMissing = false;
    Error error;
};
CopyResult copyFileSynced(const std::string& from, const std::string& to);
// Renames from over to (replacing it) and makes the rename durable. On Windows
// a target held open by another program is waited for, about a second at most,
// and when the rename fails in the end, `from` is removed.
Error replaceFile(const std::string& from, const std::string& to);
Error renameFile(const std::string& from, const std::string& to);
// Appends text, creating the file (0644) when missing.
Error appendFile(const std::string& path, const std::string& text);
Error removeFile(const std::string& path);

// A file's size and time of its last change; nullopt when it cannot be looked
// at (a missing file included).
struct FileInfo {
    std::uint64_t size = 0;
    long long modifiedMillis = 0;  // since the Unix epoch
};
std::optional<FileInfo> fileInfo(const std::string& path);
// The names of the plain files in a folder; a missing folder has none.
Result<std::vector<std::string>> listFiles(const std::string& dir);

// Local time of now in RFC 3339 with whole seconds and zone offset ("Z" for zero).
std::string localTimeRFC3339();
// Local time of now as YYYYMMDD-HHMMSS.
std::string localTimeStamp();
// The same for a given time in milliseconds since the Unix epoch, and its local
// calendar day as YYYY-MM-DD.
std::string localTimeStamp(long long unixMillis);
std::string localDay(long long unixMillis);
// Milliseconds since the Unix epoch.
long long unixMillis();

void writeStderr(const std::string& text);
void writeStdout(const std::string& text);

// A windowed program started from a console has no standard output of its
// own; this joins the parent's console when there is one and the output has
// not been redirected. Nothing to do elsewhere.
void attachParentConsole();

// Shows the text of a fatal error to a person who started the program without
// a console (a message box on Windows; nothing elsewhere). Returns when the box
// is closed.
void showFatalMessage(const std::string& text);

// Test seam: when set, file operations consult it and fail when it returns true.
enum class FileOp { open, write, flush, close, rename, remove };
using FaultHook = bool (*)(FileOp op);
void setFaultHook(FaultHook hook);

}  // namespace platform
