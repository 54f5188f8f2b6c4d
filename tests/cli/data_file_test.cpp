// Start-up of the real program with a data.json it must not lose: one that
// cannot be read, and an unreadable one that cannot be moved out of the way.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "random.h"
#include "run_binary.h"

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

}  // namespace
