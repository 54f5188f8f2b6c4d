// Process start on Windows.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <thread>

#include "process.h"
#include "utf16_windows.h"

namespace platform {

namespace {

std::optional<std::wstring> envW(const wchar_t* name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring v(n, L'\0');
    DWORD got = GetEnvironmentVariableW(name, v.data(), n);
    if (got == 0 || got >= n) return std::nullopt;
    v.resize(got);
    return v;
}

// Any backslash, slash or colon counts as a folder part, so "C:prog" and "tools/run" are both
// treated as paths rather than bare names.
bool hasFolderPart(const std::string& program) { return program.find_first_of("\\/:") != std::string::npos; }

// Any existing non-directory passes; nothing checks that the file can be run.
bool isFile(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// Unlike isFile, a folder counts here too.
bool fileExists(const std::string& path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// Folders are walked in PATH order and, inside each folder, extensions in PATHEXT order, so
// "notepad" with PATHEXT ".COM;.EXE" tries "dir1\notepad.COM", "dir1\notepad.EXE", then moves to
// dir2. The first existing file wins and is returned as UTF-8.
std::optional<std::string> findOnPath(const std::string& name) {
    if (name.empty()) return std::nullopt;
    std::wstring wname = wide(name);
    // A name that already has an extension is tried as it is; otherwise the
    // extensions of PATHEXT are tried in their order.
    std::vector<std::wstring> exts;
    bool hasExt = wname.find(L'.') != std::wstring::npos;
    if (hasExt) {
        exts.push_back(L"");
    } else {
        // The fallback list is used only when PATHEXT is not set at all.
        std::wstring pathext = envW(L"PATHEXT").value_or(L".COM;.EXE;.BAT;.CMD");
        std::size_t start = 0;
        // Using "<=" lets the piece after a final ";" be read; empty pieces from ";;" or a
        // trailing ";" are then skipped.
        while (start <= pathext.size()) {
            std::size_t semi = pathext.find(L';', start);
            std::wstring e = pathext.substr(start, semi == std::wstring::npos ? std::wstring::npos : semi - start);
            if (!e.empty()) exts.push_back(e);
            if (semi == std::wstring::npos) break;
            start = semi + 1;
        }
    }
    // A name with a folder part is checked only as given, relative to the current folder if it is
    // relative, and PATH is never consulted.
    if (hasFolderPart(name)) {
        for (const auto& e : exts) {
            if (isFile(wname + e)) return narrow(wname + e);
        }
        return std::nullopt;
    }
    std::wstring path = envW(L"PATH").value_or(L"");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t semi = path.find(L';', start);
        std::wstring dir = path.substr(start, semi == std::wstring::npos ? std::wstring::npos : semi - start);
        if (!dir.empty()) {
            if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
            for (const auto& e : exts) {
                std::wstring candidate = dir + wname + e;
                if (isFile(candidate)) return narrow(candidate);
            }
        }
        if (semi == std::wstring::npos) break;
        start = semi + 1;
    }
    return std::nullopt;
}

// The system folder is joined with the name without checking that such a file exists. A result of
// MAX_PATH or more means the buffer was too small and gives nullopt.
std::optional<std::string> systemProgram(const std::string& name) {
    wchar_t buffer[MAX_PATH];
    UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::nullopt;
    std::wstring path(buffer, n);
    if (path.back() != L'\\') path += L'\\';
    return narrow(path + wide(name));
}

// Returns true once the child has been created, not when it finishes; its exit status is never
// read.
bool startProcess(const std::string& program, const std::vector<std::string>& args) {
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    sa.bInheritHandle = TRUE;
    // The handle is made inheritable so the child can use it as its three standard handles.
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) return false;

    // Only the null device is passed on: a browser that inherited the
    // listening socket would keep the port busy after the server has ended.
    SIZE_T size = 0;
    // This first call only reports the size the list needs; its failure is expected, and a size of
    // 0 means the list cannot be built.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> attrBuf(size ? size : 1);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
    bool haveAttrs = size != 0 && InitializeProcThreadAttributeList(attrs, 1, 0, &size);
    HANDLE inherit[1] = {nul};
    // The handle list limits inheritance to `nul`, even though CreateProcessW is told to inherit
    // handles; without it every inheritable handle of the server would pass on.
    if (haveAttrs && !UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit, sizeof inherit,
                                                nullptr, nullptr)) {
        DeleteProcThreadAttributeList(attrs);
        haveAttrs = false;
    }
    if (!haveAttrs) {
        CloseHandle(nul);
        return false;
    }

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = nul;
    si.StartupInfo.hStdOutput = nul;
    si.StartupInfo.hStdError = nul;
    si.lpAttributeList = attrs;

    // A bare name ("rundll32") goes through the system's own program search;
    // a full path is started as it is, never searched for.
    std::wstring app = wide(program);
    std::wstring cmd = wide(windowsCommandLine(program, args));
    // CreateProcessW may write into its command-line argument, so it gets a writable,
    // null-terminated copy.
    std::vector<wchar_t> cmdBuf(cmd.begin(), cmd.end());
    cmdBuf.push_back(L'\0');

    PROCESS_INFORMATION pi{};
    BOOL ok = CreateProcessW(hasFolderPart(program) ? app.c_str() : nullptr, cmdBuf.data(), nullptr, nullptr, TRUE,
                             EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &si.StartupInfo, &pi);
    // The child holds its own copies by now, so the list and the server's NUL handle are released
    // on success and failure alike.
    DeleteProcThreadAttributeList(attrs);
    CloseHandle(nul);
    if (!ok) return false;

    // The thread handle is not needed; the process handle is kept by a detached thread only so it
    // is closed once the child exits.
    CloseHandle(pi.hThread);
    HANDLE process = pi.hProcess;
    std::thread([process] {
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
    }).detach();
    return true;
}

}  // namespace platform
