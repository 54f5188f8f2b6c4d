// Process start and the loopback exchange on Windows.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdint>
#include <thread>

#include "process.h"

namespace platform {

namespace {

std::wstring widen(std::string_view s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(std::wstring_view w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::optional<std::wstring> envW(const wchar_t* name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring v(n, L'\0');
    DWORD got = GetEnvironmentVariableW(name, v.data(), n);
    if (got == 0 || got >= n) return std::nullopt;
    v.resize(got);
    return v;
}

bool hasFolderPart(const std::string& program) {
    return program.find_first_of("\\/:") != std::string::npos;
}

bool isFile(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool fileExists(const std::string& path) {
    return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<std::string> findOnPath(const std::string& name) {
    if (name.empty()) return std::nullopt;
    std::wstring wname = widen(name);
    // A name that already has an extension is tried as it is; otherwise the
    // extensions of PATHEXT are tried in their order.
    std::vector<std::wstring> exts;
    bool hasExt = wname.find(L'.') != std::wstring::npos;
    if (hasExt) {
        exts.push_back(L"");
    } else {
        std::wstring pathext = envW(L"PATHEXT").value_or(L".COM;.EXE;.BAT;.CMD");
        std::size_t start = 0;
        while (start <= pathext.size()) {
            std::size_t semi = pathext.find(L';', start);
            std::wstring e = pathext.substr(start, semi == std::wstring::npos ? std::wstring::npos : semi - start);
            if (!e.empty()) exts.push_back(e);
            if (semi == std::wstring::npos) break;
            start = semi + 1;
        }
    }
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

std::optional<std::string> systemProgram(const std::string& name) {
    wchar_t buffer[MAX_PATH];
    UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::nullopt;
    std::wstring path(buffer, n);
    if (path.back() != L'\\') path += L'\\';
    return narrow(path + widen(name));
}

bool startProcess(const std::string& program, const std::vector<std::string>& args) {
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    sa.bInheritHandle = TRUE;
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) return false;

    // Only the null device is passed on: a browser that inherited the
    // listening socket would keep the port busy after the server has ended.
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> attrBuf(size ? size : 1);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
    bool haveAttrs = size != 0 && InitializeProcThreadAttributeList(attrs, 1, 0, &size);
    HANDLE inherit[1] = {nul};
    if (haveAttrs && !UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                                sizeof inherit, nullptr, nullptr)) {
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
    std::wstring app = widen(program);
    std::wstring cmd = widen(windowsCommandLine(program, args));
    std::vector<wchar_t> cmdBuf(cmd.begin(), cmd.end());
    cmdBuf.push_back(L'\0');

    PROCESS_INFORMATION pi{};
    BOOL ok = CreateProcessW(hasFolderPart(program) ? app.c_str() : nullptr, cmdBuf.data(), nullptr, nullptr,
                             TRUE, EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &si.StartupInfo, &pi);
    DeleteProcThreadAttributeList(attrs);
    CloseHandle(nul);
    if (!ok) return false;

    CloseHandle(pi.hThread);
    HANDLE process = pi.hProcess;
    std::thread([process] {
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
    }).detach();
    return true;
}

namespace {

long msLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    if (left.count() > 60000) return 60000;
    return static_cast<long>(left.count());
}

enum class Wait { ready, timedOut, failed };

// Waits until the socket can be written (connect finished) or read.
Wait waitFor(SOCKET s, bool forWrite, std::chrono::steady_clock::time_point deadline) {
    long ms = msLeft(deadline);
    if (ms <= 0) return Wait::timedOut;
    fd_set rd, wr, ex;
    FD_ZERO(&rd);
    FD_ZERO(&wr);
    FD_ZERO(&ex);
    if (forWrite) {
        FD_SET(s, &wr);
        FD_SET(s, &ex);  // a failed connect shows up here
    } else {
        FD_SET(s, &rd);
    }
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    int n = select(0, &rd, &wr, &ex, &tv);
    if (n == 0) return Wait::timedOut;
    if (n < 0) return Wait::failed;
    if (forWrite && FD_ISSET(s, &ex)) return Wait::failed;
    return Wait::ready;
}

struct Sock {
    SOCKET s = INVALID_SOCKET;
    ~Sock() {
        if (s != INVALID_SOCKET) closesocket(s);
    }
};

}  // namespace

ExchangeResult loopbackExchange(int port, std::string_view request,
                                std::chrono::steady_clock::time_point deadline,
                                const std::function<bool(std::string_view)>& enough) {
    ExchangeResult result;
    static const bool started = [] {
        WSADATA wsa;
        return WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
    }();
    if (!started) return result;

    Sock sock;
    sock.s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (sock.s == INVALID_SOCKET) sock.s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (sock.s == INVALID_SOCKET) return result;
    u_long nonBlocking = 1;
    if (ioctlsocket(sock.s, FIONBIO, &nonBlocking) != 0) return result;

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(sock.s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) return result;
        if (waitFor(sock.s, true, deadline) != Wait::ready) return result;
        int err = 0;
        int len = sizeof err;
        if (getsockopt(sock.s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0 || err != 0) {
            return result;
        }
    }

    std::size_t off = 0;
    while (off < request.size()) {
        int n = send(sock.s, request.data() + off, static_cast<int>(request.size() - off), 0);
        if (n > 0) {
            off += static_cast<std::size_t>(n);
        } else if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
            if (waitFor(sock.s, true, deadline) != Wait::ready) return result;
        } else {
            return result;
        }
    }
    result.sent = true;

    char buf[4096];
    while (true) {
        if (enough(result.received)) {
            result.end = ExchangeEnd::enough;
            return result;
        }
        int n = recv(sock.s, buf, sizeof buf, 0);
        if (n > 0) {
            result.received.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            result.end = ExchangeEnd::closed;
            return result;
        } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
            Wait w = waitFor(sock.s, false, deadline);
            if (w != Wait::ready) {
                result.end = w == Wait::timedOut ? ExchangeEnd::timedOut : ExchangeEnd::readError;
                return result;
            }
        } else {
            result.end = ExchangeEnd::readError;
            return result;
        }
    }
}

}  // namespace platform
