// The probe against small fake servers, the candidate lists, the Windows
// command-line quoting, and openWindow with fake browsers on PATH.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "launcher.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// A one-connection server on a free loopback port: it reads the request head,
// sends `reply`, then closes or keeps the connection until the client leaves.
class FakeServer {
public:
    // close ends the connection right after the reply, so the client sees end of stream. hold
    // keeps reading until the client closes, so the client never sees end of stream and has to
    // stop on its own framing or its time limit.
    enum class After { close, hold };

    // Binding to loopback with sin_port left at zero lets the kernel choose a free port, so cases
    // never share or collide on a port. The thread accepts one connection only. The bind and
    // listen checks are EXPECT rather than ASSERT, so a failure is reported and the constructor
    // still finishes.
    FakeServer(std::string reply, After after) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        // The chosen port is only known once getsockname has read the bound address back, because
        // the requested port was zero.
        port_ = ntohs(addr.sin_port);
        // The thread captures this and owns its own copy of the reply. request_ is filled before
        // any reply bytes are sent.
        thread_ = std::thread([this, reply = std::move(reply), after] {
            // This call blocks until a client connects or the destructor shuts the listener down.
            // In that case accept fails and the thread returns without recording a request.
            int conn = ::accept(listener_, nullptr, nullptr);
            if (conn < 0) return;
            std::string head;
            char buf[1024];
            // The loop stops at the blank line that ends the request head, or when the client
            // closes or fails (recv returns zero or less). Body bytes are not waited for, but any
            // that arrive in the same recv stay in head.
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(conn, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, static_cast<std::size_t>(n));
            }
            request_ = head;
            // An empty reply sends nothing, which gives the "no answer" cases. MSG_NOSIGNAL turns
            // a send to a client that has already gone into an ignored error instead of a SIGPIPE
            // that would end the test binary.
            if (!reply.empty()) (void)!::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
            // This drain loop keeps the connection open until the client closes it. With hold, the
            // probe can only finish through its own framing or its time limit.
            if (after == After::hold) {
                while (::recv(conn, buf, sizeof buf, 0) > 0) {
                }
            }
            ::close(conn);
        });
    }
    // shutdown wakes an accept that is still blocked when no client ever came. join then waits for
    // the thread, which with hold means waiting until the client has closed its end.
    ~FakeServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    const std::string& request() const { return request_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::string request_;
};

// Content-Length always matches the body, so the client never has to guess where it ends. For
// example, reply200("abc") gives a head with "Content-Length: 3".
std::string reply200(std::string_view body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + std::string(body);
}

// Together the cases show the rules the probe keeps. The body must equal the probe reply exactly.
// Status codes are ignored except 204, and an informational reply is skipped. Chunked bodies and
// bare line feeds are understood. At most 64 body bytes are read, and whatever arrived before the
// server closed still counts.
TEST(Probe, RunningExactlyWhenTheBodyIsTheProbeReply) {
    using After = FakeServer::After;
    struct Case {
        const char* name;
        std::string reply;
        After after;
        bool running;
    };
    // Every hold case depends on the 700 ms limit passed below: with no end of stream, only
    // framing or that limit can end the probe.
    const std::vector<Case> cases = {
        {"the probe reply", reply200("tillsheet/1"), After::close, true},
        {"the reply on a connection kept open", reply200("tillsheet/1"), After::hold, true},
        {"status 404 is not looked at", "HTTP/1.1 404 Not Found\r\nContent-Length: 11\r\n\r\ntillsheet/1", After::close,
         true},
        {"status 500 is not looked at", "HTTP/1.1 500 Oops\r\nContent-Length: 11\r\n\r\ntillsheet/1", After::hold,
         true},
        {"HTTP/1.0, body until close", "HTTP/1.0 200 OK\r\n\r\ntillsheet/1", After::close, true},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 11\n\ntillsheet/1", After::close, true},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\ntills\r\n6\r\nheet/1\r\n0\r\n\r\n",
         After::hold, true},
        {"an informational reply first",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\ntillsheet/1", After::hold, true},
        {"the body ends early: what came counts", "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\ntillsheet/1",
         After::close, true},
        {"a line break after it", reply200("tillsheet/1\n"), After::close, false},
        {"something before it", reply200(" tillsheet/1"), After::close, false},
        {"another version", reply200("tillsheet/2"), After::close, false},
        {"only the first 64 bytes are read", reply200("tillsheet/1" + std::string(100, ' ')), After::close, false},
        {"an empty body", reply200(""), After::close, false},
        {"no content at 204", "HTTP/1.1 204 No Content\r\n\r\ntillsheet/1", After::close, false},
        {"not HTTP", "tillsheet/1", After::close, false},
        {"a head that never ends", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n", After::hold, false},
        {"a head cut off", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n", After::close, false},
        {"a bad length", "HTTP/1.1 200 OK\r\nContent-Length: eleven\r\n\r\ntillsheet/1", After::close, false},
        {"no answer at all", "", After::hold, false},
        {"closed without an answer", "", After::close, false},
    };
    // Each case gets a fresh server and port. The server's destructor at the end of each pass
    // joins its thread, which for hold cases happens once the probe has closed its socket.
    for (const auto& c : cases) {
        FakeServer server(c.reply, c.after);
        EXPECT_EQ(probeRunning(server.port(), milliseconds(700)), c.running) << c.name;
    }
}

// Content-Length promises 50 bytes but only 11 come and the connection stays open. The probe must
// therefore stop at its 500 ms limit and judge the 11 bytes it has, which here equal the probe
// reply.
TEST(Probe, AsksForTheHelloPathAndCountsWhatCameBeforeTheTimeLimit) {
    // The body is still incomplete when the time runs out; the bytes that did
    // arrive are the probe reply.
    FakeServer server("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\ntillsheet/1", FakeServer::After::hold);
    EXPECT_TRUE(probeRunning(server.port(), milliseconds(500)));
    // rfind with position 0 matches only at the start, so this checks that the request begins with
    // exactly this request line.
    EXPECT_EQ(server.request().rfind("GET /api/hello HTTP/1.1\r\n", 0), 0u) << server.request();
}

// Two phases are tested. First, the fake takes the probe's one connection and closes it without a
// reply. Then, after the fake is destroyed, the same port refuses connections. Both must read as
// not running.
TEST(Probe, NothingListening) {
    int port;
    {
        FakeServer gone("", FakeServer::After::close);
        // The port number is kept so it can be probed again after the destructor closes the
        // listener.
        port = gone.port();
        // The fake accepts once; make that happen, then the port is closed.
        EXPECT_FALSE(probeRunning(port, milliseconds(700)));
    }
    // The listener is closed by now, so the connection itself fails rather than waiting for a
    // reply.
    EXPECT_FALSE(probeRunning(port, milliseconds(700)));
}

// The expected lists show the ordering: every folder is tried for msedge.exe before any for
// chrome.exe. Within each browser the order is ProgramFiles(x86), ProgramFiles, then LocalAppData.
// Unset or empty variables add nothing, and each folder is cleaned before the fixed tail is joined
// on.
TEST(WindowsCandidates, EdgeBeforeChromeUnderEachSetFolder) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"all three",
         {{"ProgramFiles(x86)", "C:\\Program Files (x86)"},
          {"ProgramFiles", "C:\\Program Files"},
          {"LocalAppData", "C:\\Users\\Zoë\\AppData\\Local"}},
         {"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
          "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe",
          "C:\\Users\\Zoë\\AppData\\Local\\Microsoft\\Edge\\Application\\msedge.exe",
          "C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe",
          "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
          "C:\\Users\\Zoë\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe"}},
        {"unset and empty add nothing",
         {{"ProgramFiles", ""}, {"LocalAppData", "D:\\Local\\"}},
         {"D:\\Local\\Microsoft\\Edge\\Application\\msedge.exe", "D:\\Local\\Google\\Chrome\\Application\\chrome.exe"}},
        {"none set", {}, {}},
        {"separators cleaned",
         {{"ProgramFiles", "C:/Apps//x/./y/..\\"}},
         {"C:\\Apps\\x\\Microsoft\\Edge\\Application\\msedge.exe",
          "C:\\Apps\\x\\Google\\Chrome\\Application\\chrome.exe"}},
        {"a network share",
         {{"ProgramFiles", "\\\\host\\share\\\\apps"}},
         {"\\\\host\\share\\apps\\Microsoft\\Edge\\Application\\msedge.exe",
          "\\\\host\\share\\apps\\Google\\Chrome\\Application\\chrome.exe"}},
    };
    for (const auto& c : cases) {
        // The lambda stands in for the environment: a missing key gives nullopt. An empty value is
        // returned as an empty string, and the candidate list still skips it.
        auto env = [&](const char* name) -> std::optional<std::string> {
            auto it = c.env.find(name);
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(windowsBrowserCandidates(env), c.expected) << c.name;
    }
}

// Cleaning turns forward slashes into backslashes and collapses repeated separators. ".." is
// dropped at a drive root but kept when a relative path climbs out, as "a\..\..\b" giving "..\b"
// shows. A drive root or share root keeps its trailing backslash, and an empty path becomes ".".
TEST(WindowsCandidates, PathCleaning) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\a\\b", "C:\\a\\b"},
        {"C:\\a\\\\b\\", "C:\\a\\b"},
        {"C:/a/b", "C:\\a\\b"},
        {"C:\\a\\..\\..\\b", "C:\\b"},
        {"a\\..\\..\\b", "..\\b"},
        {"C:\\", "C:\\"},
        {"\\\\srv\\sh\\x\\..", "\\\\srv\\sh\\"},
        {"", "."},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(cleanWindowsPath(in), out) << in;
}

// Arguments with no space, tab or quote pass through unquoted, while an empty one becomes a pair
// of quotes. Backslashes are doubled only before a quote or before the closing quote. For example,
// a, two backslashes, a quote and b gives four backslashes plus one that escapes the quote.
TEST(WindowsCommandLine, ArgumentsSurviveTheUsualSplitting) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--app=http://127.0.0.1:47321/", "--app=http://127.0.0.1:47321/"},
        {"--window-size=1120,860", "--window-size=1120,860"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\b c", "\"a\\b c\""},            // backslashes not before a quote stay single
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},  // two backslashes and a quote
        {"x y\\", "\"x y\\\\\""},            // a trailing backslash must not eat the closing quote
        {"tab\there", "\"tab\there\""},
    };
    for (const auto& [arg, quoted] : cases) EXPECT_EQ(platform::quoteWindowsArg(arg), quoted) << arg;
    // The program path contains spaces and so gets quoted. The two arguments from browserArgs need
    // no quotes and are joined with single spaces.
    EXPECT_EQ(platform::windowsCommandLine("C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe",
                                           browserArgs("http://127.0.0.1:50123/")),
              "\"C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe\" "
              "--app=http://127.0.0.1:50123/ --window-size=1120,860");
}

// openWindow with nothing but fake programs on PATH.
class OpenWindowTest : public ::testing::Test {
protected:
    // Naming the folder by process id and test name keeps concurrent runs and separate tests
    // apart. PATH is then set to that folder alone, so only the fakes written there can be found
    // by name.
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("open-window-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The old PATH is kept so that TearDown can put it back.
        if (const char* p = std::getenv("PATH")) oldPath_ = p;
        ::setenv("PATH", dir_.c_str(), 1);
    }
    // PATH is restored before the folder is removed, so nothing started later looks up programs in
    // a deleted folder.
    void TearDown() override {
        ::setenv("PATH", oldPath_.c_str(), 1);
        fs::remove_all(dir_);
    }

    // A program that writes its arguments, one a line, to <name>.args, and
    // what its standard streams and open descriptors are to <name>.fds.
    void fakeBrowser(const std::string& name) {
        // The script writes its records under their full paths, so they land in the test folder
        // whatever the child's working directory is. Tools are given as absolute /bin paths
        // because PATH holds only the test folder. The .fds record is written first, and the
        // arguments go to a .part file that is then renamed, so a .args file is never seen half
        // written.
        std::string out = (dir_ / name).string();
        // $$ stays this shell in a command substitution, so the streams are
        // read before any redirection of the shell's own.
        std::ofstream(dir_ / name) << "#!/bin/sh\n"
                                   << "fds=$(/bin/readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2;"
                                   << " /bin/ls /proc/$$/fd)\n"
                                   << "printf '%s\\n' \"$fds\" > '" << out << ".fds'\n"
                                   << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out << ".part'\n"
                                   << "exec /bin/mv '" << out << ".part' '" << out << ".args'\n";
        // A file written through ofstream is not executable; owner_all adds the execute bit needed
        // for PATH lookup and exec.
        fs::permissions(dir_ / name, fs::perms::owner_all);
    }
    // This file is executable and found on PATH, but its content is not a runnable program, so
    // starting it fails.
    void damagedProgram(const std::string& name) {
        std::ofstream(dir_ / name) << "\x7f"
                                      "ELF not really a program";
        fs::permissions(dir_ / name, fs::perms::owner_all);
    }

    // Waits for the fake's record; the fake runs in the background.
    std::string argsOf(const std::string& name) {
        fs::path file = dir_ / (name + ".args");
        // The wait is bounded at 400 polls of 50 ms, 20 s in all. If the file never appears, the
        // stream reads nothing and the comparison fails instead of hanging.
        for (int i = 0; i < 400 && !fs::exists(file); ++i) std::this_thread::sleep_for(milliseconds(50));
        std::ifstream in(file);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // This does not wait. In these tests it is used after argsOf has already waited for the fake
    // that did start.
    bool ran(const std::string& name) { return fs::exists(dir_ / (name + ".fds")); }
    // No waiting is needed here, because the script writes .fds before it renames its .args record
    // into place.
    std::string fdsOf(const std::string& name) {
        std::ifstream in(dir_ / (name + ".fds"));
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    fs::path dir_;
    std::string oldPath_;
};

const std::string kUrl = "http://127.0.0.1:47321/";
// One line per argument, matching how the fake writes its record.
const std::string kAppArgs = "--app=http://127.0.0.1:47321/\n--window-size=1120,860\n";

// dup2 places a /dev/null descriptor at number 57 to stand for a descriptor the server holds. The
// started fake must see /dev/null on its three standard streams and must not have 57 open.
// xdg-open must not run, because a browser candidate started.
TEST_F(OpenWindowTest, StartsTheBrowserWithTwoArgumentsAndNothingElseOpen) {
    fakeBrowser("chromium");
    fakeBrowser("xdg-open");
    // A descriptor the server holds open (as it holds its listening socket)
    // must not reach the browser.
    int leaked = ::dup2(::open("/dev/null", O_RDONLY), 57);
    ASSERT_EQ(leaked, 57);
    openWindow(kUrl);
    ::close(leaked);
    EXPECT_EQ(argsOf("chromium"), kAppArgs);
    std::string fds = fdsOf("chromium");
    // The three readlink lines for descriptors 0, 1 and 2 come first in the record, so it must
    // start with three /dev/null lines.
    EXPECT_EQ(fds.rfind("/dev/null\n/dev/null\n/dev/null\n", 0), 0u) << fds;
    // ls lists one descriptor number per line, so an inherited 57 would show up as its own line.
    EXPECT_EQ(fds.find("\n57\n"), std::string::npos) << fds;
    EXPECT_FALSE(ran("xdg-open"));
}

// All three candidates exist, and only the first in the search order is started.
TEST_F(OpenWindowTest, EdgeComesFirst) {
    fakeBrowser("microsoft-edge");
    fakeBrowser("google-chrome");
    fakeBrowser("chromium");
    openWindow(kUrl);
    EXPECT_EQ(argsOf("microsoft-edge"), kAppArgs);
    EXPECT_FALSE(ran("google-chrome"));
    EXPECT_FALSE(ran("chromium"));
}

// Both the damaged file and the directory exist under candidate names but cannot be started, so
// openWindow has to notice each failed start and go on to chromium.
TEST_F(OpenWindowTest, ACandidateThatCannotStartIsPassedOver) {
    damagedProgram("microsoft-edge");
    fs::create_directory(dir_ / "google-chrome");  // exists, but is no program
    fakeBrowser("chromium");
    openWindow(kUrl);
    EXPECT_EQ(argsOf("chromium"), kAppArgs);
}

// With no browser candidate present, the fallback gets the bare URL as its only argument and none
// of the browser arguments.
TEST_F(OpenWindowTest, WithoutABrowserTheDefaultBrowserGetsTheUrl) {
    fakeBrowser("xdg-open");
    openWindow(kUrl);
    EXPECT_EQ(argsOf("xdg-open"), kUrl + "\n");
}

// Nothing on PATH can start, yet openWindow still returns normally, and no fake left a record in
// the folder.
TEST_F(OpenWindowTest, NothingToStartIsNoFailure) {
    openWindow(kUrl);
    EXPECT_TRUE(fs::is_empty(dir_));
}

// This test runs outside the fixture, so the real PATH is used. startProcess must report failure
// for a missing absolute path, for a name found nowhere on PATH, and for a directory.
TEST(ProcessStart, ReportsAProgramThatCannotRun) {
    EXPECT_FALSE(platform::startProcess("/nonexistent/program", {}));
    EXPECT_FALSE(platform::startProcess("no-such-program-on-path-xyz", {}));
    EXPECT_FALSE(platform::startProcess(::testing::TempDir(), {}));  // a folder
}

}  // namespace
