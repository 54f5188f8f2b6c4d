// Disk failures at every step of a save. The file layer is made to fail its
// Nth operation (open, write, flush, close, rename) for every N a save goes
// through; each time the reply must be a 500 with the error's text, memory and
// the files must be exactly as before, and the next save must succeed and
// leave nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "api.h"
#include "platform/platform.h"
#include "server.h"
#include "store.h"

namespace fs = std::filesystem;

namespace {

std::atomic<int> opsSeen{0};
std::atomic<int> failingOp{0};  // the 1-based operation to fail; 0 fails none

bool failNth(platform::FileOp) { return ++opsSeen == failingOp; }

Request makeRequest(std::string method, std::string body = {}, std::string query = {}) {
    Request r;
    r.method = std::move(method);
    r.body = std::move(body);
    r.query = std::move(query);
    return r;
}

std::map<std::string, std::string> filesIn(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        out[entry.path().filename().string()] = s.str();
    }
    return out;
}

// Everything but the temporary files, which a failed write may leave.
std::map<std::string, std::string> withoutTemporary(std::map<std::string, std::string> files) {
    std::erase_if(files, [](const auto& f) { return f.first.ends_with(".tmp"); });
    return files;
}

// A store with settings, two records and a draft, made through the handlers.
struct Store {
    fs::path dir;
    Server server;
    std::string firstId;

    Store() {
        std::string pattern = (fs::temp_directory_path() / "tillsheet-fault-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        dir = pattern;
        server.dir = dir.string();
        server.dataFile = (dir / "data.json").string();
        server.draftFile = (dir / "draft.json").string();
        EXPECT_EQ(handleSettings(server, makeRequest("PUT", R"({"bank":"150.00","name":"<Front>"})")).status, 200);
        const Reply first = handleAddCount(server, makeRequest("POST", R"({"ts":1,"total":12.5})"));
        EXPECT_EQ(first.status, 200);
        firstId = first.body.substr(7, 16);
        EXPECT_EQ(handleAddCount(server, makeRequest("POST", R"({"ts":2,"total":7})")).status, 200);
        EXPECT_EQ(handleDraft(server, makeRequest("PUT", R"({"draft":1})")).status, 200);
    }
    ~Store() {
        platform::setFaultHook(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string state() { return handleState(server, makeRequest("GET")).bodyText(); }
};

struct Change {
    const char* name;
    std::function<Reply(Store&)> run;
};

const Change changes[] = {
    {"settings", [](Store& s) { return handleSettings(s.server, makeRequest("PUT", R"({"bank":"200.00"})")); }},
    {"add", [](Store& s) { return handleAddCount(s.server, makeRequest("POST", R"({"ts":3,"total":1})")); }},
    {"delete", [](Store& s) { return handleDeleteCount(s.server, makeRequest("DELETE", {}, "id=" + s.firstId)); }},
    {"draft", [](Store& s) { return handleDraft(s.server, makeRequest("PUT", R"({"draft":2})")); }},
};

// Runs the change with the Nth file operation failing; gives the reply and
// whether the failure was reached at all.
std::pair<Reply, bool> runFailing(Store& store, const Change& change, int n) {
    opsSeen = 0;
    failingOp = n;
    platform::setFaultHook(failNth);
    Reply reply = change.run(store);
    platform::setFaultHook(nullptr);
    return {std::move(reply), opsSeen >= n};
}

}  // namespace

TEST(FaultInjection, EveryFailingFileOperationLeavesMemoryAndFilesAsBefore) {
    static const std::regex injectedText(R"(\w+ .+: input/output error \(injected\)\n)");
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        int failuresTried = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE("failing operation " + std::to_string(n));
            Store store;
            const std::string stateBefore = store.state();
            const auto filesBefore = filesIn(store.dir);

            auto [reply, reached] = runFailing(store, change, n);
            if (!reached) {
                // The change needs fewer operations than n: it ran without a fault.
                EXPECT_EQ(reply.status, 200) << reply.body;
                break;
            }
            ++failuresTried;
            EXPECT_EQ(reply.status, 500);
            EXPECT_TRUE(std::regex_match(reply.body, injectedText)) << reply.body;
            EXPECT_EQ(store.state(), stateBefore);
            EXPECT_EQ(withoutTemporary(filesIn(store.dir)), filesBefore);

            // With the disk well again the same change goes through, and only
            // the real files remain, holding what memory holds.
            const Reply retry = change.run(store);
            ASSERT_EQ(retry.status, 200) << retry.body;
            const auto filesAfter = filesIn(store.dir);
            for (const auto& [name, bytes] : filesAfter) EXPECT_FALSE(name.ends_with(".tmp")) << name;
            EXPECT_EQ(filesAfter.size(), filesBefore.size());
            EXPECT_EQ(filesAfter.at("data.json"), encodeStore(store.server.data));
            EXPECT_NE(store.state(), stateBefore);

            Server reloaded;
            reloaded.dir = store.server.dir;
            reloaded.dataFile = store.server.dataFile;
            reloaded.draftFile = store.server.draftFile;
            ASSERT_FALSE(load(reloaded));
            EXPECT_EQ(handleState(reloaded, makeRequest("GET")).bodyText(), store.state());
        }
        // A save opens, writes, flushes, closes and renames at the least.
        EXPECT_GE(failuresTried, 5);
    }
}

TEST(FaultInjection, AFailurePendingOnOneFileDoesNotDisturbSavesOfTheOther) {
    Store store;
    // The draft's temporary file is left by a failed write ...
    auto [failed, reached] = runFailing(store, changes[3], 2);
    ASSERT_TRUE(reached);
    ASSERT_EQ(failed.status, 500);
    const std::string stateBefore = store.state();

    // ... while the store is saved normally around it.
    ASSERT_EQ(changes[1].run(store).status, 200);
    ASSERT_EQ(changes[2].run(store).status, 200);
    EXPECT_EQ(filesIn(store.dir).at("data.json"), encodeStore(store.server.data));
    EXPECT_EQ(filesIn(store.dir).at("draft.json"), R"({"draft":1})");

    // The next draft write replaces it and leaves no temporary file.
    ASSERT_EQ(changes[3].run(store).status, 200);
    const auto files = filesIn(store.dir);
    EXPECT_EQ(files.count("draft.json.tmp"), 0u);
    EXPECT_EQ(files.at("draft.json"), R"({"draft":2})");
    EXPECT_NE(store.state(), stateBefore);
}
