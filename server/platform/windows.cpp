// The Windows side of the platform layer. Wide-character calls throughout, so
// user folders with any characters in their names work. Only OS calls; what
// both sides share is in common.cpp.
// windows.h first, in a block of its own: the other Windows headers use its types.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "common.h"
#include "platform.h"
#include "utf16_windows.h"

namespace platform {

namespace {

using detail::injected;
using detail::injectedError;

// FormatMessageW allocates the buffer itself (freed with LocalFree); when it finds no text, "error
// <code>" is used. The trailing CR, LF and spaces that system messages end with are trimmed so the
// text fits inside a longer message.
std::string systemText(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : L"error " + std::to_wstring(code);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return narrow(text);
}

Error opError(const char* op, const std::string& path, DWORD code) {
    return detail::opFailure(op, path, systemText(code));
}

// Each WriteFile is capped at 1 GiB because its count is a DWORD, and short writes are continued;
// a 3 GiB buffer takes at least three calls.
bool writeAll(HANDLE h, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(h, data, chunk, &written, nullptr)) return false;
        data += written;
        size -= written;
    }
    return true;
}

// A missing standard handle, as in a process with no console, and any write failure are both
// ignored.
void writeHandle(DWORD which, const std::string& text) {
    HANDLE h = GetStdHandle(which);
    if (h && h != INVALID_HANDLE_VALUE) (void)writeAll(h, text.data(), text.size());
}

}  // namespace

// The first call reports the size including the terminator, the second the length without it, so
// the string is cut to that length before conversion.
std::optional<std::string> getEnv(const char* name) {
    const std::wstring key = wide(name);
    DWORD n = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(key.c_str(), value.data(), n);
    value.resize(n);
    return narrow(value);
}

// An empty %AppData% is treated the same as a missing one.
Result<std::string> configDir() {
    auto dir = getEnv("AppData");
    if (!dir || dir->empty()) return Result<std::string>::fail(Error("%AppData% is not defined"));
    return Result<std::string>::ok(*dir);
}

Result<std::string> homeDir() {
    auto dir = getEnv("USERPROFILE");
    if (!dir || dir->empty()) return Result<std::string>::fail(Error("%userprofile% is not defined"));
    return Result<std::string>::ok(*dir);
}

// An empty first part gives the second alone, and an existing separator of either kind is not
// doubled: "C:\x" with "y" gives "C:\x\y", "C:\x/" with "y" gives "C:\x/y".
std::string joinPath(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (a.back() == '\\' || a.back() == '/') return a + b;
    return a + "\\" + b;
}

// Parents are created first, recursively. With "C:\a\b" the last separator is at index 4, so
// "C:\a" is made first; in it the separator follows ':', so the recursion stops at the drive root.
// A path starting with a separator stops at index 0. A file in the way fails with ERROR_DIRECTORY,
// while a folder created meanwhile by someone else is accepted.
Error makeDirs(const std::string& path) {
    const std::wstring w = wide(path);
    DWORD attrs = GetFileAttributesW(w.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) {
        if (attrs & FILE_ATTRIBUTE_DIRECTORY) return {};
        return opError("mkdir", path, ERROR_DIRECTORY);
    }
    auto cut = path.find_last_of("\\/");
    if (cut != std::string::npos && cut > 0 && path[cut - 1] != ':') {
        if (Error e = makeDirs(path.substr(0, cut))) return e;
    }
    if (!CreateDirectoryW(w.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return opError("mkdir", path, GetLastError());
    return {};
}

// A null algorithm handle with BCRYPT_USE_SYSTEM_PREFERRED_RNG uses the system's default
// generator.
bool secureRandom(unsigned char* buf, std::size_t n) {
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, buf, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

// Other processes may write, rename or delete the file while it is read. notFound separates a
// missing file or folder from other open failures. On a read error the bytes read so far stay in
// the result next to the error; a zero-byte read marks the end.
ReadResult readFile(const std::string& path) {
    ReadResult result;
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        result.notFound = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        result.error = opError("open", path, code);
        return result;
    }
    LARGE_INTEGER size{};
    // The size is only a hint for reserving; the loop reads until the file ends.
    if (GetFileSizeEx(h, &size) && size.QuadPart > 0) result.bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    char chunk[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h, chunk, sizeof chunk, &got, nullptr)) {
            result.error = opError("read", path, GetLastError());
            break;
        }
        if (got == 0) break;
        result.bytes.append(chunk, got);
    }
    CloseHandle(h);
    return result;
}

// CREATE_ALWAYS truncates or creates the file, and a share mode of 0 keeps others from opening it
// during the write. After the first failure `put` writes nothing more. The data is flushed to disk
// before closing, and a failure at close is reported only when nothing failed earlier. A failed
// write leaves the partial file in place.
Error writeFileSynced(const std::string& path, const std::vector<std::string_view>& pieces) {
    if (injected(FileOp::open)) return injectedError("open", path);
    HANDLE h =
        CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return opError("open", path, GetLastError());
    Error error;
    if (injected(FileOp::write)) error = injectedError("write", path);
    // Small pieces are gathered into one buffer so the file takes few large writes.
    std::string chunk;
    const std::size_t chunkSize = std::size_t(1) << 20;
    auto put = [&](const char* data, std::size_t size) {
        if (!error && !writeAll(h, data, size)) error = opError("write", path, GetLastError());
    };
    for (std::size_t i = 0; !error && i < pieces.size(); ++i) {
        const std::string_view piece = pieces[i];
        // The buffer is written out before a piece that would push it past 1 MiB, so the order of
        // pieces is kept: with 600 KiB and 600 KiB, the first goes out alone when the second
        // arrives, and the second at the end. A piece of 1 MiB or more skips the buffer.
        if (chunk.size() + piece.size() > chunkSize && !chunk.empty()) {
            put(chunk.data(), chunk.size());
            chunk.clear();
        }
        if (piece.size() >= chunkSize)
            put(piece.data(), piece.size());
        else
            chunk.append(piece);
    }
    if (!chunk.empty()) put(chunk.data(), chunk.size());
    if (!error && injected(FileOp::flush))
        error = injectedError("sync", path);
    else if (!error && !FlushFileBuffers(h))
        error = opError("sync", path, GetLastError());
    if (!CloseHandle(h) && !error) error = opError("close", path, GetLastError());
    if (!error && injected(FileOp::close)) error = injectedError("close", path);
    return error;
}

// CopyFileW with FALSE overwrites an existing target. sourceMissing tells a missing source apart
// from other copy failures.
CopyResult copyFileSynced(const std::string& from, const std::string& to) {
    CopyResult result;
    if (injected(FileOp::open)) {
        result.error = injectedError("open", to);
        return result;
    }
    // The system copies; the copy is then opened once more to flush it.
    if (!CopyFileW(wide(from).c_str(), wide(to).c_str(), FALSE)) {
        const DWORD code = GetLastError();
        result.sourceMissing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        result.error = opError("copy", from, code);
        return result;
    }
    Error& error = result.error;
    HANDLE h = CreateFileW(wide(to).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = opError("open", to, GetLastError());
        return result;
    }
    // A copy keeps its source's time of change; this one is written now.
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    if (injected(FileOp::write))
        error = injectedError("write", to);
    else if (!SetFileTime(h, nullptr, nullptr, &now))
        error = opError("write", to, GetLastError());
    if (!error && injected(FileOp::flush))
        error = injectedError("sync", to);
    else if (!error && !FlushFileBuffers(h))
        error = opError("sync", to, GetLastError());
    if (!CloseHandle(h) && !error) error = opError("close", to, GetLastError());
    if (!error && injected(FileOp::close)) error = injectedError("close", to);
    return result;
}

// Unlike replaceFile, there is no write-through and no retry, and a failed rename leaves `from` in
// place.
Error renameFile(const std::string& from, const std::string& to) {
    if (injected(FileOp::rename)) return injectedError("rename", from + " " + to);
    if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return opError("rename", from + " " + to, GetLastError());
    return {};
}

namespace {

// Backup, sync and virus-scanning programs open a file for a moment; while they
// hold it, replacing it fails with one of these.
bool heldByAnother(DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED || code == ERROR_LOCK_VIOLATION;
}

}  // namespace

// Waits between tries double from 10 ms up to 160 ms: after five held attempts 310 ms have been
// slept, then 160 ms per try until the second is up. Any other error ends at once.
Error replaceFile(const std::string& from, const std::string& to) {
    if (injected(FileOp::rename)) return injectedError("rename", from + " " + to);
    const std::wstring wfrom = wide(from), wto = wide(to);
    // A reader that holds the target briefly is waited out for about a second.
    using namespace std::chrono;
    const auto giveUp = steady_clock::now() + milliseconds(1000);
    auto pause = milliseconds(10);
    for (;;) {
        // Write-through: the call returns only when the rename is on the disk.
        if (MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
        const DWORD code = GetLastError();
        const auto now = steady_clock::now();
        if (!heldByAnother(code) || now >= giveUp) {
            // The target stays as it was; a left-over next version would only
            // puzzle whoever looks into the folder.
            DeleteFileW(wfrom.c_str());
            return opError("rename", from + " " + to, code);
        }
        // The last sleep is cut to the time left, so the attempts do not run past the deadline.
        std::this_thread::sleep_for(std::min<steady_clock::duration>(pause, giveUp - now));
        pause = std::min(pause * 2, milliseconds(160));
    }
}

// FILE_APPEND_DATA puts each write at the end of the file, and OPEN_ALWAYS creates it when
// missing. No flush is done, and there are no injection points.
Error appendFile(const std::string& path, const std::string& text) {
    HANDLE h = CreateFileW(wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return opError("open", path, GetLastError());
    Error error;
    if (!writeAll(h, text.data(), text.size())) error = opError("write", path, GetLastError());
    if (!CloseHandle(h) && !error) error = opError("close", path, GetLastError());
    return error;
}

Error removeFile(const std::string& path) {
    if (injected(FileOp::remove)) return injectedError("remove", path);
    if (!DeleteFileW(wide(path).c_str())) return opError("remove", path, GetLastError());
    return {};
}

namespace {
// FILETIME counts 100-nanosecond steps since 1601-01-01.
long long fileTimeMillis(FILETIME ft) {
    // 116444736000000000 is the number of 100-ns steps from 1601 to 1970, so subtracting it and
    // dividing by 10000 gives milliseconds since the Unix epoch.
    ULARGE_INTEGER t;
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = ft.dwHighDateTime;
    return static_cast<long long>((t.QuadPart - 116444736000000000ULL) / 10000ULL);
}
}  // namespace

// Any failure to read the attributes, a missing file included, gives nullopt. The size is the two
// 32-bit halves joined.
std::optional<FileInfo> fileInfo(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    FileInfo info;
    info.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    info.modifiedMillis = fileTimeMillis(data.ftLastWriteTime);
    return info;
}

// A missing folder gives an empty list rather than an error. Folders, "." and ".." among them, are
// skipped, and the loop ends whenever FindNextFileW fails, which is also how the end of the
// listing is reported.
Result<std::vector<std::string>> listFiles(const std::string& dir) {
    WIN32_FIND_DATAW found{};
    HANDLE h = FindFirstFileW(wide(joinPath(dir, "*")).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return Result<std::vector<std::string>>::ok({});
        return Result<std::vector<std::string>>::fail(opError("open", dir, code));
    }
    std::vector<std::string> names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(narrow(found.cFileName));
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return Result<std::vector<std::string>>::ok(std::move(names));
}

namespace detail {

std::tm localCalendar(std::time_t when) {
    std::tm local{};
    // The Microsoft localtime_s takes the result first and the time second.
    localtime_s(&local, &when);
    return local;
}

// The local calendar fields are read as if they were UTC, so the difference is the offset: at
// 12:00 UTC in a UTC+2 zone the fields say 14:00, which is 7200 s past `when`.
long utcOffsetSeconds(const std::tm& local, std::time_t when) {
    std::tm asUtc = local;  // _mkgmtime normalises what it is given
    return static_cast<long>(_mkgmtime(&asUtc) - when);
}

}  // namespace detail

void writeStderr(const std::string& text) { writeHandle(STD_ERROR_HANDLE, text); }

void writeStdout(const std::string& text) { writeHandle(STD_OUTPUT_HANDLE, text); }

namespace {

bool usable(HANDLE h) { return h && h != INVALID_HANDLE_VALUE; }

}  // namespace

// Only missing handles are pointed at the parent's console. When the parent has no console,
// AttachConsole fails and nothing changes.
void attachParentConsole() {
    const bool haveOut = usable(GetStdHandle(STD_OUTPUT_HANDLE));
    const bool haveErr = usable(GetStdHandle(STD_ERROR_HANDLE));
    if (haveOut && haveErr) return;  // both redirected: they stay where they go
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (!usable(console)) return;
    if (!haveOut) SetStdHandle(STD_OUTPUT_HANDLE, console);
    if (!haveErr) SetStdHandle(STD_ERROR_HANDLE, console);
}

void showFatalMessage(const std::string& text) {
    // Tests have no one to close a box: with this set, its text goes to that
    // file instead.
    if (auto log = getEnv("TILLSHEET_MESSAGE_BOX_LOG"); log && !log->empty()) {
        (void)appendFile(*log, text + "\n");
        return;
    }
    // MB_SETFOREGROUND brings the box to the front even when no window of the process is active.
    MessageBoxW(nullptr, wide(text).c_str(), L"Tillsheet", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace platform
