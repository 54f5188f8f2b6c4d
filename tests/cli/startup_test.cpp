// Start-up of the real program: the data folder, fatal errors and the fallback port.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "../server/live_server.h"
#include "port_holder.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fresh folder under the system temporary folder, named with random hex so parallel runs do not
// meet; removal takes an error_code so a failed clean-up cannot throw from the destructor.
struct TempHome {
    fs::path path = fs::temp_directory_path() / ("tillsheet-cli-" + randomHex(6));
    TempHome() { fs::create_directories(path); }
    ~TempHome() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

int portOf(const std::string& url) {
    std::smatch m;
    if (!std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)"))) return 0;
    return std::stoi(m[1]);
}

// One request with the given Host header and Connection: close, returning whatever arrives within
// two seconds.
std::string get(int port, const std::string& path, const std::string& host) {
    RawClient client(port);
    client.send("GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
    return client.receive(2000ms);
}

// regex_match needs the whole of standard error to be this one line: an ISO time stamp with Z or
// an offset, a space, the message and a newline.
const std::regex fatalLine(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) .+\n)");

}  // namespace

// A plain file sits where the data folder would be made, so start-up must fail with exit 1, a
// single fatal line naming that path and nothing on standard output.
TEST(Startup, AFileWhereTheDataFolderBelongsIsFatal) {
    TempHome home;
    std::ofstream(home.path / "Tillsheet") << "not a folder";
    cli::Child child({"--no-open", "--stay"}, {{"XDG_CONFIG_HOME", home.path.string()}, {"HOME", home.path.string()}});
    EXPECT_EQ(child.waitExit(10s), 1);
    EXPECT_TRUE(std::regex_match(child.errText(), fatalLine)) << child.errText();
    EXPECT_NE(child.errText().find((home.path / "Tillsheet").string()), std::string::npos);
    EXPECT_EQ(child.outText(), "");
}

// --version sits between other switches and the data folder is blocked, yet the run exits 0 with
// only the version line.
TEST(Startup, VersionIsPrintedBeforeAnythingElseHappens) {
    TempHome home;
    // Among other switches, and where no data folder could be made.
    std::ofstream(home.path / "Tillsheet") << "not a folder";
    cli::Child child({"--stay", "--version", "--no-open"},
                     {{"XDG_CONFIG_HOME", home.path.string()}, {"HOME", home.path.string()}});
    EXPECT_EQ(child.waitExit(10s), 0);
    EXPECT_EQ(child.outText(), "tillsheet " TILLSHEET_VERSION "\n");
    EXPECT_EQ(child.errText(), "");
}

TEST(Startup, NoConfigAndNoHomeFolderIsFatalOnStandardErrorOnly) {
    // An empty environment gives neither XDG_CONFIG_HOME nor HOME.
    cli::Child child({"--no-open", "--stay"}, {});
    EXPECT_EQ(child.waitExit(10s), 1);
    EXPECT_TRUE(std::regex_match(child.errText(), fatalLine)) << child.errText();
}

TEST(Startup, DataFolderFallsBackToHomeConfigAndPortToAFreeOne) {
    // The holder keeps the preferred port silent, so neither child hands over and each takes its
    // own free port.
    cli::SilentPortHolder holder;
    if (!holder.held()) GTEST_SKIP() << "port 47321 is in use";
    TempHome home;
    // The first child also gets unknown switches and must still print its URL.
    cli::Child first({"--no-open", "--stay", "--ignored", "--STAY"}, {{"HOME", home.path.string()}});
    cli::Child second({"--no-open", "--stay"}, {{"HOME", home.path.string()}});
    const int port1 = portOf(first.firstLine());
    const int port2 = portOf(second.firstLine());
    ASSERT_GT(port1, 0);
    ASSERT_GT(port2, 0);
    EXPECT_NE(port1, preferredPort);
    // With only HOME set, the data folder is made under HOME/.config.
    EXPECT_TRUE(fs::is_directory(home.path / ".config" / "Tillsheet"));

    // The Host check accepts only the actual port.
    EXPECT_EQ(statusOf(get(port1, "/", "127.0.0.1:47321")), 403);
    const std::string page1 = get(port1, "/", "127.0.0.1:" + std::to_string(port1));
    const std::string page2 = get(port2, "/", "localhost:" + std::to_string(port2));
    std::smatch t1, t2;
    const std::regex token(R"re(TOKEN = "([0-9a-f]{32})")re");
    ASSERT_TRUE(std::regex_search(page1, t1, token));
    ASSERT_TRUE(std::regex_search(page2, t2, token));
    EXPECT_NE(t1[1].str(), t2[1].str());
}
