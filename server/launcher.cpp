// The single-instance probe and the app window launcher.
#include "launcher.h"

#include <algorithm>
#include <cctype>

#include "platform/platform.h"
#include "platform/process.h"
#include "server.h"
#include "text.h"

namespace {

// Used only while the head is still incomplete. Past this many received bytes, the reply is
// declared not HTTP so the probe stops waiting.
constexpr std::size_t headLimit = 64 * 1024;  // a reply head longer than this is not ours

// Only space and tab are stripped, the blanks allowed around header values.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// An empty string fails, so a missing version digit or status code is rejected.
bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "HTTP/<d>.<d> <ddd>[ <reason>]"; gives the status code or -1.
int statusOf(std::string_view line) {
    // "HTTP/1.1 200 OK" gives proto "HTTP/1.1" (8 bytes) and code "200", so 200. "HTTP/2 200"
    // fails because its protocol token is 6 bytes long.
    std::size_t sp = line.find(' ');
    if (sp == std::string_view::npos) return -1;
    std::string_view proto = line.substr(0, sp);
    if (proto.size() != 8 || proto.substr(0, 5) != "HTTP/" || !allDigits(proto.substr(5, 1)) || proto[6] != '.' ||
        !allDigits(proto.substr(7, 1))) {
        return -1;
    }
    std::string_view code = line.substr(sp + 1);
    // With no reason phrase, find gives npos and the whole remainder is kept as the code.
    code = code.substr(0, code.find(' '));
    if (code.size() != 3 || !allDigits(code)) return -1;
    return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

// Takes one line (LF, with an optional CR before it) from `rest`; nullopt when
// no complete line is there yet.
std::optional<std::string_view> takeLine(std::string_view& rest) {
    // Nothing is consumed when no LF is present, so a partial line waits for more data.
    std::size_t lf = rest.find('\n');
    if (lf == std::string_view::npos) return std::nullopt;
    std::string_view line = rest.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    rest.remove_prefix(lf + 1);
    return line;
}

void addBody(ProbeReply& r, std::string_view bytes) {
    // The body never exceeds probeBodyLimit, so room cannot wrap. Example: at 60 bytes with 10
    // arriving, 4 are kept and bodyDone is set.
    std::size_t room = probeBodyLimit - r.body.size();
    r.body.append(bytes.substr(0, room));
    if (r.body.size() >= probeBodyLimit) r.bodyDone = true;
}

// Chunked body: as much of the data as has arrived; a malformed chunk ends it.
void readChunked(ProbeReply& r, std::string_view rest) {
    // Each pass reads a size line, that many data bytes, and the line end after them. Extensions
    // after ';' are ignored. "5\r\nhello\r\n0\r\n\r\n" gives body "hello" and bodyDone. Trailers
    // after the zero chunk are not read.
    while (!r.bodyDone) {
        auto sizeLine = takeLine(rest);
        if (!sizeLine) return;
        std::string_view hex = trimBlanks(sizeLine->substr(0, sizeLine->find(';')));
        if (hex.empty() || hex.size() > 8 || !std::all_of(hex.begin(), hex.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) != 0;
            })) {
            r.bodyDone = true;
            return;
        }
        // At most 8 hex digits means at most 0xFFFFFFFF, which fits in an unsigned long, so stoul
        // does not throw.
        std::size_t size = std::stoul(std::string(hex), nullptr, 16);
        if (size == 0) {
            r.bodyDone = true;
            return;
        }
        if (rest.size() < size) {
            // A partial chunk keeps what arrived but leaves bodyDone false, so the probe goes on
            // reading.
            addBody(r, rest);
            return;
        }
        addBody(r, rest.substr(0, size));
        rest.remove_prefix(size);
        if (!takeLine(rest)) return;  // the line end after the data is still to come
    }
}

}  // namespace

// Holds no state and reparses the whole received buffer on each call, so the caller can pass the
// buffer again as it grows. A return with every flag false means more data is needed.
ProbeReply readProbeReply(std::string_view received) {
    ProbeReply r;
    std::string_view rest = received;
    while (true) {
        auto status = takeLine(rest);
        if (!status) {
            // An unfinished line counts as not HTTP only once the received text exceeds headLimit;
            // before that it simply waits.
            r.notHttp = received.size() > headLimit;
            return r;
        }
        int code = statusOf(*status);
        if (code < 0) {
            r.notHttp = true;
            return r;
        }
        bool chunked = false;
        std::optional<std::size_t> length;
        while (true) {
            auto line = takeLine(rest);
            if (!line) {
                r.notHttp = received.size() > headLimit;
                return r;
            }
            if (line->empty()) break;
            std::size_t colon = line->find(':');
            if (colon == std::string_view::npos) {
                r.notHttp = true;
                return r;
            }
            std::string_view name = line->substr(0, colon);
            std::string_view value = trimBlanks(line->substr(colon + 1));
            if (text::equalFoldAscii(name, "Transfer-Encoding")) {
                // A later Transfer-Encoding header overrides an earlier one. Only a value that is
                // exactly "chunked", ignoring case and blanks, selects chunked reading.
                chunked = text::equalFoldAscii(value, "chunked");
            } else if (text::equalFoldAscii(name, "Content-Length")) {
                // Eighteen decimal digits stay below 2^64, so stoull cannot overflow.
                if (!allDigits(value) || value.size() > 18) {
                    r.notHttp = true;
                    return r;
                }
                length = std::stoull(std::string(value));
            }
        }
        // An informational reply comes before the real one; switching
        // protocols is final.
        if (code >= 100 && code < 200 && code != 101) continue;

        // Reached only for the final reply; headers of skipped informational replies are
        // discarded.
        r.headDone = true;
        // These codes carry no body, so the body is complete and empty.
        if (code == 204 || code == 304 || code == 101) {
            r.bodyDone = true;
        } else if (chunked) {
            readChunked(r, rest);
        } else if (length) {
            // Example: Content-Length 10 with 4 bytes in keeps all 4 and leaves bodyDone false.
            // addBody still caps what is kept at 64 bytes.
            addBody(r, rest.substr(0, std::min(*length, rest.size())));
            if (rest.size() >= *length) r.bodyDone = true;
        } else {
            addBody(r, rest);  // the body runs until the connection closes
        }
        return r;
    }
}

// Sends one GET. The callback lets loopbackExchange stop early once the reply is clearly not HTTP
// or the body is complete. The final buffer is then parsed again, and the result is true only if
// the head finished and the body equals probeReplyText byte for byte.
bool probeRunning(int port, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Connection: close makes the server end the exchange after one reply, which also ends a body
    // sent without a length.
    std::string request = "GET /api/hello HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nUser-Agent: tillsheet\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    auto result = platform::loopbackExchange(port, request, deadline, [](std::string_view received) {
        ProbeReply r = readProbeReply(received);
        return r.notHttp || r.bodyDone;
    });
    // If the request could not be sent, nothing is taken to be listening.
    if (!result.sent) return false;
    ProbeReply r = readProbeReply(result.received);
    // Once the head is in, a body that stops early (the peer closed, a read
    // failed, the time ran out) counts as far as it got.
    if (r.notHttp || !r.headDone) return false;
    return r.body == probeReplyText;
}

// Probes preferredPort and allows the whole exchange two seconds.
bool alreadyRunning() { return probeRunning(static_cast<int>(preferredPort), std::chrono::seconds(2)); }

std::vector<std::string> browserArgs(const std::string& url) { return {"--app=" + url, "--window-size=1120,860"}; }

// Example: "C:/a/./b/../c" becomes "C:\a\.\b\..\c", keeps volume "C:", and resolves to parts a and
// c, giving "C:\a\c". A relative path that resolves to nothing gives ".". A bare "C:" stays "C:".
std::string cleanWindowsPath(std::string_view path) {
    std::string p(path);
    std::replace(p.begin(), p.end(), '/', '\\');

    // The volume: a drive letter, or the \\host\share of a network path.
    std::size_t volLen = 0;
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
        volLen = 2;
    } else if (p.size() >= 3 && p[0] == '\\' && p[1] == '\\' && p[2] != '\\') {
        std::size_t host = p.find('\\', 2);
        if (host != std::string::npos && host + 1 < p.size() && p[host + 1] != '\\') {
            std::size_t share = p.find('\\', host + 1);
            volLen = share == std::string::npos ? p.size() : share;
        }
    }
    std::string volume = p.substr(0, volLen);
    std::string_view rest = std::string_view(p).substr(volLen);
    bool rooted = !rest.empty() && rest.front() == '\\';
    if (volLen > 2) rooted = true;  // a share path is always rooted

    std::vector<std::string_view> parts;
    while (!rest.empty()) {
        std::size_t sep = rest.find('\\');
        std::string_view part = rest.substr(0, sep);
        rest = sep == std::string_view::npos ? std::string_view{} : rest.substr(sep + 1);
        if (part.empty() || part == ".") continue;
        // A ".." with nothing to pop is dropped in a rooted path ("\..\a" gives "\a") but kept in
        // a relative one ("..\a" stays "..\a").
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(part);
            }
            continue;
        }
        parts.push_back(part);
    }

    if (volume.empty() && !rooted && parts.empty()) return ".";
    std::string out = volume;
    if (rooted) out += '\\';
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '\\';
        out += parts[i];
    }
    return out;
}

// Each joined path is cleaned, so a folder value ending in a backslash does not leave a doubled
// separator.
std::vector<std::string> windowsBrowserCandidates(const EnvLookup& env) {
    static const char* const folders[] = {"ProgramFiles(x86)", "ProgramFiles", "LocalAppData"};
    static const char* const browsers[] = {"Microsoft\\Edge\\Application\\msedge.exe",
                                           "Google\\Chrome\\Application\\chrome.exe"};
    std::vector<std::string> out;
    for (const char* browser : browsers) {
        for (const char* folder : folders) {
            std::optional<std::string> base = env(folder);
            if (!base || base->empty()) continue;
            out.push_back(cleanWindowsPath(*base + "\\" + browser));
        }
    }
    return out;
}

// Tries each candidate in order and returns after the first one that exists and starts. Otherwise
// the url goes to the system's URL handler without the app-window arguments, and that result is
// ignored.
void openWindow(const std::string& url) {
    const std::vector<std::string> args = browserArgs(url);
#ifdef _WIN32
    for (const auto& candidate : windowsBrowserCandidates(platform::getEnv)) {
        if (platform::fileExists(candidate) && platform::startProcess(candidate, args)) return;
    }
    if (auto rundll32 = platform::systemProgram("rundll32.exe"))
        platform::startProcess(*rundll32, {"url.dll,FileProtocolHandler", url});
#else
    // The first program found on PATH that starts wins. Then xdg-open is given the bare url, and
    // its result is not checked.
    for (const char* name : posixBrowsers) {
        auto path = platform::findOnPath(name);
        if (path && platform::startProcess(*path, args)) return;
    }
    platform::startProcess("xdg-open", {url});
#endif
}
