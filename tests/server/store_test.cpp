// data.json on disk: its exact layout, what load makes of odd files, and the
// durable replace that every save goes through.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "counts_text.h"
#include "json.h"
#include "platform/platform.h"
#include "server.h"
#include "store.h"
#include "temp_store.h"

namespace fs = std::filesystem;

namespace {

std::optional<platform::FileOp> storeFailingOp;
bool storeFaultHook(platform::FileOp op) { return storeFailingOp && *storeFailingOp == op; }

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { folder.point(server); }
    void TearDown() override {
        platform::setFaultHook(nullptr);
        storeFailingOp.reset();
    }

    void failOn(platform::FileOp op) {
        storeFailingOp = op;
        platform::setFaultHook(storeFaultHook);
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> compactCounts() const {
        std::vector<std::string> out;
        for (const StoredPtr& record : *server.data.counts) out.push_back(json::compact(record->laidOut));
        return out;
    }

    TempStore folder{"store"};
    fs::path dir = folder.dir;
    Server server;
};

TEST_F(StoreTest, SavedBytesFollowTheLayoutExactly) {
    // Settings keep their member order and are re-laid at depth 1; records at
    // depth 2; the five characters are escaped inside strings only.
    server.data.settings =
        makeSettings("{ \"name\" : \"A<b>&c \xE2\x80\xA8\", \"list\": [1, {\"x\": []}], \"e\": {}, \"t\": \"\\n\" }");
    server.data.counts = std::make_shared<const std::vector<StoredPtr>>(std::vector<StoredPtr>{
        makeRecord("{\"a\":1,\"id\":\"x\"}"), makeRecord("\"s\""), makeRecord("5"), makeRecord("null")});
    ASSERT_FALSE(saveLocked(server));
    EXPECT_EQ(readBytes(dir / "data.json"),
              "{\n"
              "  \"settings\": {\n"
              "    \"name\": \"A\\u003cb\\u003e\\u0026c \\u2028\",\n"
              "    \"list\": [\n"
              "      1,\n"
              "      {\n"
              "        \"x\": []\n"
              "      }\n"
              "    ],\n"
              "    \"e\": {},\n"
              "    \"t\": \"\\n\"\n"
              "  },\n"
              "  \"counts\": [\n"
              "    {\n"
              "      \"a\": 1,\n"
              "      \"id\": \"x\"\n"
              "    },\n"
              "    \"s\",\n"
              "    5,\n"
              "    null\n"
              "  ]\n"
              "}");
    EXPECT_EQ(names(), (std::vector<std::string>{"data.json"}));  // no .tmp left behind

    server.data = AppData{};
    ASSERT_FALSE(saveLocked(server));
    EXPECT_EQ(readBytes(dir / "data.json"), "{\n  \"counts\": []\n}");

    server.data.settings = makeSettings("null");
    ASSERT_FALSE(saveLocked(server));
    EXPECT_EQ(readBytes(dir / "data.json"), "{\n  \"settings\": null,\n  \"counts\": []\n}");
}

TEST_F(StoreTest, LoadReadsMembersWithoutRegardToCase) {
    struct Case {
        const char* file;
        std::optional<std::string> settings;  // compact, nullopt when none held
        std::vector<std::string> counts;
    };
    const std::vector<Case> cases = {
        {"null", std::nullopt, {}},
        {" \n null \n", std::nullopt, {}},
        {"{}", std::nullopt, {}},
        {"{\"counts\":null}", std::nullopt, {}},
        {"{\"settings\":null}", "null", {}},
        {"{\"Settings\":1,\"SETTINGS\":{\"b\" : \"<\"},\"extra\":true,\"Counts\":[{\"id\":\"a\"}],\"cOUNTS\":[\"x\", "
         "3]}",
         "{\"b\":\"\\u003c\"}",
         {"\"x\"", "3"}},
        {"{\"counts\":{\"a\":1},\"counts\":[ { \"z\" : 1 , \"a\" : [ ] } ]}", std::nullopt, {"{\"z\":1,\"a\":[]}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeBytes(dir / "data.json", c.file);
        ASSERT_FALSE(load(server));
        ASSERT_EQ(server.data.settings.has_value(), c.settings.has_value());
        if (c.settings) {
            EXPECT_EQ((*server.data.settings)->compact, *c.settings);
        }
        EXPECT_EQ(compactCounts(), c.counts);
        EXPECT_EQ(names(), (std::vector<std::string>{"data.json"}));  // nothing set aside, nothing written
        EXPECT_EQ(readBytes(dir / "data.json"), c.file);
    }

    // Members it does not know are gone after the next save.
    writeBytes(dir / "data.json", "{\"extra\":1,\"Settings\":{\"a\":1},\"counts\":[],\"more\":{}}");
    ASSERT_FALSE(load(server));
    ASSERT_FALSE(saveLocked(server));
    EXPECT_EQ(readBytes(dir / "data.json"), "{\n  \"settings\": {\n    \"a\": 1\n  },\n  \"counts\": []\n}");
}

TEST_F(StoreTest, LeadingByteOrderMarkIsReadAsIfAbsentAndNotWrittenBack) {
    const std::string file = "\xEF\xBB\xBF{\"settings\":{\"a\":1},\"counts\":[{\"id\":\"x\",\"ts\":1}]}";
    writeBytes(dir / "data.json", file);
    ASSERT_FALSE(load(server));
    ASSERT_TRUE(server.data.settings);
    EXPECT_EQ((*server.data.settings)->compact, "{\"a\":1}");
    EXPECT_EQ(compactCounts(), (std::vector<std::string>{"{\"id\":\"x\",\"ts\":1}"}));
    EXPECT_EQ(names(), (std::vector<std::string>{"data.json"}));  // nothing set aside
    EXPECT_EQ(readBytes(dir / "data.json"), file);                // nor rewritten before a change

    ASSERT_FALSE(saveLocked(server));
    EXPECT_EQ(readBytes(dir / "data.json"),
              "{\n  \"settings\": {\n    \"a\": 1\n  },\n  \"counts\": [\n    {\n      \"id\": \"x\",\n"
              "      \"ts\": 1\n    }\n  ]\n}");
}

TEST_F(StoreTest, MissingFileIsAnEmptyStoreAndStaysMissing) {
    server.data.settings = makeSettings("{}");  // load must start from an empty store
    ASSERT_FALSE(load(server));
    EXPECT_FALSE(server.data.settings);
    EXPECT_TRUE(server.data.counts->empty());
    EXPECT_TRUE(names().empty());
}

TEST_F(StoreTest, UnreadableFileIsSetAsideAndTheStoreStartsEmpty) {
    const std::vector<std::string> files = {
        "",
        "\xEF\xBB\xBF",                // a mark and nothing after it
        "\xEF\xBB\xBF\xEF\xBB\xBF{}",  // only one mark is forgiven
        " \xEF\xBB\xBF{}",             // and only at the very start
        "{\"counts\": [",
        "{} {}",
        "[]",
        "\"text\"",
        "{\"counts\":{}}",
        "{\"counts\":\"x\"}",
        "{\"counts\":[1],\"COUNTS\":5}",
    };
    const std::regex asideName(R"(data\.json\.unreadable-\d{8}-\d{6})");
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        writeBytes(dir / "data.json", file);
        ASSERT_FALSE(load(server));
        EXPECT_FALSE(server.data.settings);
        EXPECT_TRUE(server.data.counts->empty());
        std::vector<std::string> left = names();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(std::regex_match(left[0], asideName)) << left[0];
        EXPECT_EQ(readBytes(dir / left[0]), file);
        fs::remove(dir / left[0]);
    }
}

TEST_F(StoreTest, UnreadableFileThatCannotBeSetAsideStopsTheStart) {
    writeBytes(dir / "data.json", "{oops");
    failOn(platform::FileOp::rename);
    Error e = load(server);
    ASSERT_TRUE(e);
    EXPECT_NE(e.text().find(server.dataFile), std::string::npos) << e.text();
    EXPECT_EQ(readBytes(dir / "data.json"), "{oops");
}

TEST_F(StoreTest, ReadFailureOtherThanAbsenceIsAnError) {
    fs::create_directory(dir / "data.json");
    EXPECT_TRUE(load(server));
    EXPECT_TRUE(fs::is_directory(dir / "data.json"));  // not set aside either
}

TEST_F(StoreTest, FileWrittenWithDeeperValuesThanNewOnesMayBeStillLoads) {
    // Values were once kept far deeper than they may be now.
    const auto deep = [](int levels) {
        return std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']');
    };
    const std::string value = deep(storedDepth * 4);
    writeBytes(dir / "data.json", "{\"settings\":" + value + ",\"counts\":[" + value + "]}");
    ASSERT_FALSE(load(server));
    ASSERT_TRUE(server.data.settings);
    EXPECT_EQ((*server.data.settings)->compact, value);
    EXPECT_EQ(compactCounts(), std::vector<std::string>{value});
    ASSERT_FALSE(saveLocked(server));
    const std::string saved = readBytes(dir / "data.json");
    Server again;
    again.dataFile = server.dataFile;
    ASSERT_FALSE(load(again));
    EXPECT_EQ(encodeStore(again.data), saved);

    // As deep as the file once got, a record 10000 levels deep inside "counts",
    // still loads; past what any reader takes, the file is set aside. (A member
    // that load ignores shows it without laying out a value that deep.)
    writeBytes(dir / "data.json", "{\"x\":" + deep(10001) + ",\"counts\":[]}");
    ASSERT_FALSE(load(server));
    EXPECT_EQ(names(), std::vector<std::string>{"data.json"});
    writeBytes(dir / "data.json", "{\"x\":" + deep(json::maxDepth) + ",\"counts\":[]}");
    ASSERT_FALSE(load(server));
    EXPECT_FALSE(fs::exists(dir / "data.json"));
}

TEST_F(StoreTest, MoreThanTheCapIsLoadedWhole) {
    std::string file = "{\"counts\":[";
    for (int i = 0; i < 20005; ++i) file += (i ? ",{\"id\":\"" : "{\"id\":\"") + std::to_string(i) + "\"}";
    file += "]}";
    writeBytes(dir / "data.json", file);
    ASSERT_FALSE(load(server));
    ASSERT_EQ(server.data.counts->size(), 20005u);
    EXPECT_EQ(server.data.counts->back()->id, "20004");
}

// Records hold only their data.json lines; the state reply's bytes for them are
// made from those lines, so compacting a layout must give exactly what
// compacting the record as it came gives, whatever its blanks and escapes.
TEST_F(StoreTest, CompactingTheLayoutGivesTheBytesTheRecordCompactsTo) {
    std::string deepest = "\"bottom\"";
    for (int i = 0; i < storedDepth - 1; ++i)
        deepest = (i % 2 ? "[ " : "{ \"k\" :\t") + deepest + (i % 2 ? " ]" : " }");
    const std::vector<std::string> records = {
        "{ \"id\" : \"a\" ,\r\n\t\"n\" : [ 1 , 2.50 , -0 , 1E+3 , 0.1e-2 ] }",
        "{\"id\":\"b\",\"t\":\"<b>&amp;\xE2\x80\xA8 \xE2\x80\xA9\"}",                  // escaped when compacted
        "{\"e\":\"\\u00e9\\n\\\"\\\\\\/\\ud83d\\ude00\\u003c\\u2028\",\"id\":\"c\"}",  // escapes stay as written
        "{\"s\":\"caf\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80 \xE2\x82\xAC \xE2\x80\xA7\"}",  // other UTF-8
        "{\"looks like layout\":\"{\\n  \\\"a\\\": [\\n    1,\\n  ]\\n}\",\"p\":\"{[:,]}\"}",
        "{ \"o\" : { } , \"a\" : [ ] , \"n\" : [ { } , [ [ ] ] ] }",
        "[ 1 , { \"id\" : \"in an array\" } ]",
        "  \"just a text\"  ",
        "-12.5e-3",
        "null",
        "true",
        deepest,
    };

    std::string file = "{\"counts\":[\n";
    std::string expected = "[";
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(records[i]);
        const StoredPtr record = makeRecord(records[i]);
        const std::string compacted = json::compact(records[i]);
        EXPECT_EQ(json::compact(record->laidOut), compacted);
        EXPECT_EQ(record->compactSize, compacted.size());
        file += (i ? " ,\n" : "") + records[i];
        expected += (i ? "," : "") + compacted;
    }
    expected += "]";

    // Made at load from the file's own bytes, and made again from the layouts
    // alone, the state reply's text is the same.
    writeBytes(dir / "data.json", file + "\n] }");
    ASSERT_FALSE(load(server));
    EXPECT_EQ(*lendCountsLocked(server.data), expected);
    AppData fromLayouts;
    fromLayouts.counts = server.data.counts;
    EXPECT_EQ(*lendCountsLocked(fromLayouts), expected);
}

TEST_F(StoreTest, RecordIdIsWorkedOutOnceFromItsBytes) {
    EXPECT_EQ(makeRecord("{\"id\":\"a1\",\"x\":1}")->id, "a1");
    EXPECT_EQ(makeRecord("{\"ID\":\"first\",\"Id\":\"last\"}")->id, "last");
    EXPECT_EQ(makeRecord("{\"id\":7}")->id, std::nullopt);
    EXPECT_EQ(makeRecord("[\"id\"]")->id, std::nullopt);
    EXPECT_EQ(makeRecord("\"id\"")->id, std::nullopt);
}

TEST_F(StoreTest, FailedWriteLeavesTheTargetAsItWas) {
    using platform::FileOp;
    writeBytes(dir / "data.json", "before");
    for (FileOp op : {FileOp::open, FileOp::write, FileOp::flush, FileOp::close, FileOp::rename}) {
        SCOPED_TRACE(static_cast<int>(op));
        failOn(op);
        EXPECT_TRUE(writeFileAtomic(server.dataFile, "after"));
        EXPECT_EQ(readBytes(dir / "data.json"), "before");
    }
    platform::setFaultHook(nullptr);
    fs::remove(dir / "data.json.tmp");  // a failed write may leave it; nothing reads it

    fs::create_directory(dir / "data.json.tmp");
    Error e = writeFileAtomic(server.dataFile, "after");
    ASSERT_TRUE(e);
    EXPECT_NE(e.text().find("data.json.tmp"), std::string::npos) << e.text();
    EXPECT_EQ(readBytes(dir / "data.json"), "before");
    fs::remove(dir / "data.json.tmp");

    // A leftover temporary file from an earlier failure is simply replaced.
    writeBytes(dir / "data.json.tmp", "stale stale stale");
    ASSERT_FALSE(writeFileAtomic(server.dataFile, "after"));
    EXPECT_EQ(readBytes(dir / "data.json"), "after");
    EXPECT_EQ(names(), (std::vector<std::string>{"data.json"}));
}

}  // namespace
