// Start-up of the real program with a data.json it must not lose: one that
// cannot be read, an unreadable one that cannot be moved out of the way, and
// one holding the deepest values the program accepts.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "../server/live_server.h"
#include "port_holder.h"
#include "random.h"
#include "run_binary.h"
#include "store.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct DataHome {
    fs::path base = fs::temp_directory_path() / ("tillsheet-datafile-" + randomHex(6));
    fs::path folder = base / "Tillsheet";
    DataHome() { fs::create_directories(folder); }
    ~DataHome() {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    std::map<std::string, std::string> env() const {
        return {{"XDG_CONFIG_HOME", base.string()}, {"HOME", base.string()}, {"TZ", "UTC"}};
    }
};

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string utcStamp(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
    return text;
}

TEST(DataFile, UnreadableFileThatCannotBeSetAsideStopsTheStartAndStaysAsItWas) {
    DataHome home;
    const std::string broken = "{\"counts\": [ {\"id\": \"precious\"";
    writeAll(home.folder / "data.json", broken);
    // A folder under every name the file could be set aside to in the next
    // minute makes the rename fail.
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now - 1; t < now + 60; ++t)
        fs::create_directory(home.folder / ("data.json.unreadable-" + utcStamp(t)));

    cli::Child child({"--stay", "--no-open"}, home.env());
    auto status = child.waitExit(20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    const std::string dataFile = (home.folder / "data.json").string();
    EXPECT_NE(child.errText().find(dataFile), std::string::npos) << child.errText();
    EXPECT_NE(readAll(home.folder / "error.log").find(dataFile), std::string::npos);
    EXPECT_EQ(readAll(home.folder / "data.json"), broken);
    EXPECT_FALSE(fs::exists(home.folder / "data.json.tmp"));
}

TEST(DataFile, DataFileThatCannotBeReadStopsTheStart) {
    DataHome home;
    fs::create_directory(home.folder / "data.json");

    cli::Child child({"--stay", "--no-open"}, home.env());
    auto status = child.waitExit(20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    EXPECT_NE(child.errText().find("data.json"), std::string::npos) << child.errText();
    EXPECT_TRUE(fs::is_directory(home.folder / "data.json"));
    EXPECT_TRUE(child.outText().empty());  // it never got as far as serving
}

// The real program serving a data folder, reached as its page would reach it.
class Running {
public:
    explicit Running(const DataHome& home) : child_({"--stay", "--no-open"}, home.env()) {
        std::smatch m;
        const std::string url = child_.urlLine();
        if (!std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)"))) return;
        port_ = std::stoi(m[1]);
        const std::string page = call("GET", "/");
        if (std::regex_search(page, m, std::regex(R"re(TOKEN = "([0-9a-f]{32})")re"))) token_ = m[1];
    }
    bool ready() const { return !token_.empty(); }
    std::string failure() const { return "out: " + child_.outText() + " err: " + child_.errText(); }

    // One request on its own connection; the raw reply.
    std::string call(const std::string& method, const std::string& target, const std::string& body = {}) {
        RawClient client(port_);
        client.send(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                    "\r\nX-TS-Token: " + token_ + "\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body);
        return client.receive(std::chrono::milliseconds(5000));
    }

private:
    cli::Child child_;
    int port_ = 0;
    std::string token_;
};

std::string nestedBody(int levels) {
    const auto n = static_cast<std::size_t>(levels - 1);
    return "{\"d\":" + std::string(n, '[') + std::string(n, ']') + "}";
}

TEST(DataFile, TheDeepestValuesAcceptedComeBackAfterARestart) {
    cli::SilentPortHolder holder;
    if (!holder.usable()) GTEST_SKIP() << "a running instance answers on port 47321";
    DataHome home;
    const std::string atLimit = nestedBody(storedDepth);
    std::string held;
    {
        Running first(home);
        ASSERT_TRUE(first.ready()) << first.failure();
        for (const auto& [method, target] :
             {std::pair{"PUT", "/api/settings"}, std::pair{"PUT", "/api/draft"}, std::pair{"POST", "/api/counts"}}) {
            SCOPED_TRACE(target);
            for (const std::string& body : {nestedBody(storedDepth + 1), nestedBody(10000)}) {
                const std::string refused = first.call(method, target, body);
                EXPECT_EQ(statusOf(refused), 400) << refused;
                EXPECT_EQ(bodyOf(refused), "too deeply nested\n");
            }
            EXPECT_EQ(statusOf(first.call(method, target, atLimit)), 200);
        }
        held = bodyOf(first.call("GET", "/api/state"));
        EXPECT_NE(held.find("\"settings\":" + atLimit), std::string::npos) << held;
    }  // ended without warning, as a crash or power cut would

    Running second(home);
    ASSERT_TRUE(second.ready()) << second.failure();
    EXPECT_EQ(bodyOf(second.call("GET", "/api/state")), held);
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(home.folder)) files.insert(entry.path().filename().string());
    // Nothing was set aside; the day's backup folder may sit beside the files.
    files.erase("backups");
    EXPECT_EQ(files, (std::set<std::string>{"data.json", "draft.json"}));
}

}  // namespace
