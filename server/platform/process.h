#pragma once
// Starting other programs and talking to a local port: the launcher's needs,
// behind one small interface so launcher.cpp never sees an OS call.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Something exists at path (file or folder).
bool fileExists(const std::string& path);

// The full path of an executable program named `name` on the program search
// path (PATH), first folder first; nullopt when none is found.
std::optional<std::string> findOnPath(const std::string& name);

// The full path of a program that comes with the system (Windows: in the
// folder GetSystemDirectoryW names, so a file of the same name beside this
// program or on PATH is never taken for it); nullopt where there is no such
// folder.
std::optional<std::string> systemProgram(const std::string& name);

// Starts `program` with exactly `args` (not including the program itself),
// inheriting the environment and working folder, with standard input, output
// and error on the null device and no other open handle passed on. A program
// without a folder part is looked up the way the system looks up commands.
// On success a detached thread waits for the process and releases it; false
// when the program could not be started.
bool startProcess(const std::string& program, const std::vector<std::string>& args);

// One request/reply exchange with 127.0.0.1:port: connect, send `request`,
// then read until `enough(received)` is true, the peer closes, a read fails or
// `deadline` passes. `sent` is false when connecting or sending did not
// finish before the deadline (nothing useful was received then).
enum class ExchangeEnd { enough, closed, readError, timedOut };
struct ExchangeResult {
    bool sent = false;
    ExchangeEnd end = ExchangeEnd::readError;
    std::string received;
};
ExchangeResult loopbackExchange(int port, std::string_view request, std::chrono::steady_clock::time_point deadline,
                                const std::function<bool(std::string_view)>& enough);

// One argument quoted for a Windows command line so that the usual
// command-line splitting (CommandLineToArgvW, the C runtime) gives it back
// unchanged. Pure text work; kept here so it is checked on every system.
inline std::string quoteWindowsArg(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(arg);
    }
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Backslashes before a quote are escaped, and so is the quote.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    // Backslashes before the closing quote must not escape it.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

// The whole command line: the program in quotes (the first word is split by
// simpler rules that know no escapes, and a path holds no quote), then each
// argument quoted as above.
inline std::string windowsCommandLine(const std::string& program, const std::vector<std::string>& args) {
    std::string line = "\"" + program + "\"";
    for (const auto& a : args) {
        line += ' ';
        line += quoteWindowsArg(a);
    }
    return line;
}

}  // namespace platform
