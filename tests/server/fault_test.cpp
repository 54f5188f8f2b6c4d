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
#include "backup.h"
#include "backup_api.h"
#include "handler_request.h"
#include "platform/platform.h"
#include "server.h"
#include "store.h"
#include "temp_store.h"

namespace fs = std::filesystem;

namespace {

std::atomic<int> opsSeen{0};
std::atomic<int> failingOp{0};  // the 1-based operation to fail; 0 fails none

bool failNth(platform::FileOp) { return ++opsSeen == failingOp; }

std::map<std::string, std::string> filesIn(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(dir))
        out[entry.path().filename().string()] = readBytes(entry.path());
    return out;
}

// Everything but the temporary files, which a failed write may leave.
std::map<std::string, std::string> withoutTemporary(std::map<std::string, std::string> files) {
    std::erase_if(files, [](const auto& f) { return f.first.ends_with(".tmp"); });
    return files;
}

// A store with settings, two records and a draft, made through the handlers.
struct Store {
    TempStore folder{"fault"};
    fs::path dir = folder.dir;
    Server server;
    std::string firstId;

    Store() {
        folder.point(server);
        EXPECT_EQ(handleSettings(server, makeRequest("PUT", R"({"bank":"150.00","name":"<Front>"})")).status, 200);
        const Reply first = handleAddCount(server, makeRequest("POST", R"({"ts":1,"total":12.5})"));
        EXPECT_EQ(first.status, 200);
        firstId = first.body.substr(7, 16);
        EXPECT_EQ(handleAddCount(server, makeRequest("POST", R"({"ts":2,"total":7})")).status, 200);
        EXPECT_EQ(handleDraft(server, makeRequest("PUT", R"({"draft":1})")).status, 200);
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

namespace {

// Every file under the folder, backups included, but the temporary ones.
std::map<std::string, std::string> allLasting(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().filename().string().ends_with(".tmp")) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        out[fs::relative(entry.path(), dir).string()] = bytes.str();
    }
    return out;
}

// The fault store with its backups kept, on a clock the test moves by days.
struct BackedStore : Store {
    std::shared_ptr<long long> now = std::make_shared<long long>(platform::unixMillis());
    BackedStore() {
        auto clock = now;
        openBackups(server, [clock] { return *clock; });  // today's copy made here
    }
    void nextDay() { *now += dayMillis; }
};

const std::string restoredDoc = R"({"settings":{"bank":"1.00"},"counts":[{"id":"r","ts":9}]})";

}  // namespace

TEST(FaultInjection, AFailingRestoreLeavesDataJsonBackupsAndMemoryAsBefore) {
    const Change restores[] = {
        {"upload", [](Store& s) { return handleRestoreUpload(s.server, makeRequest("POST", restoredDoc)); }},
        {"backup",
         [](Store& s) {
             Request r = makeRequest("POST");
             r.path = std::string(restorePathPrefix) + s.server.backups->list.front().name;
             return handleRestoreBackup(s.server, r);
         }},
    };
    static const std::regex injectedText(R"(\w+ .+: input/output error \(injected\)\n)");
    for (const Change& restore : restores) {
        SCOPED_TRACE(restore.name);
        int failuresTried = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE("failing operation " + std::to_string(n));
            BackedStore store;
            // A change on the next day: its copy is the newest backup, and
            // differs from what the store now holds.
            store.nextDay();
            ASSERT_EQ(changes[0].run(store).status, 200);
            const std::string stateBefore = store.state();
            const auto filesBefore = allLasting(store.dir);
            const auto listBefore = handleBackups(store.server, makeRequest("GET")).body;

            auto [reply, reached] = runFailing(store, restore, n);
            if (!reached) {
                EXPECT_EQ(reply.status, 200) << reply.body;
                break;
            }
            ++failuresTried;
            EXPECT_EQ(reply.status, 500);
            EXPECT_TRUE(std::regex_match(reply.body, injectedText)) << reply.body;
            EXPECT_EQ(store.state(), stateBefore);
            auto filesAfter = allLasting(store.dir);
            // A copy kept beside data.json before the failure may stay: it is
            // never deleted, and it is the data.json that is still in place.
            std::erase_if(filesAfter, [&](const auto& f) {
                return f.first.starts_with("data.json.before-restore-") && f.second == filesBefore.at("data.json");
            });
            EXPECT_EQ(filesAfter, filesBefore);
            EXPECT_EQ(handleBackups(store.server, makeRequest("GET")).body, listBefore);

            const Reply retry = restore.run(store);
            ASSERT_EQ(retry.status, 200) << retry.body;
            EXPECT_NE(store.state(), stateBefore);
            EXPECT_EQ(encodeStore(store.server.data), [&] {
                Server reloaded;
                reloaded.dataFile = store.server.dataFile;
                EXPECT_FALSE(load(reloaded));
                return encodeStore(reloaded.data);
            }());
        }
        // Two durable writes: the kept copy and data.json.
        EXPECT_GE(failuresTried, 10);
    }
}

TEST(FaultInjection, AFailingBackupNeverFailsTheSave) {
    const Change& add = changes[1];
    int backupFailures = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("failing operation " + std::to_string(n));
        BackedStore store;
        store.nextDay();
        const std::string dayCopy = "backups/data-" + platform::localDay(*store.now) + ".json";
        const std::string dataBefore = allLasting(store.dir).at("data.json");
        const std::size_t listedBefore = store.server.backups->list.size();

        auto [reply, reached] = runFailing(store, add, n);
        ASSERT_TRUE(reached) << "the save itself always reaches its own operations";
        const auto files = allLasting(store.dir);
        if (reply.status == 500) {
            // Past the copy's operations the fault falls on the save, which
            // fails as ever; the day's copy was made before it.
            EXPECT_EQ(files.at(dayCopy), dataBefore);
            EXPECT_EQ(files.at("data.json"), dataBefore);
            break;
        }
        ++backupFailures;
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(files.count(dayCopy), 0u);
        EXPECT_EQ(files.at("data.json"), encodeStore(store.server.data));
        EXPECT_NE(files.at("data.json"), dataBefore);
        EXPECT_TRUE(
            std::regex_search(files.at("error.log"), std::regex(R"( warning: backup of data\.json not made: )")));
        EXPECT_EQ(store.server.backups->list.size(), listedBefore);
        EXPECT_NE(handleBackups(store.server, makeRequest("GET")).body.find("\"warning\":"), std::string::npos);
    }
    // The copy opens, writes, flushes, closes and renames.
    EXPECT_GE(backupFailures, 5);
}

TEST(FaultInjection, AnOldBackupThatCannotBeRemovedStaysListedAndTheSaveGoesThrough) {
    BackedStore store;
    for (std::size_t d = 0; d + 1 < keptBackups; ++d) {
        store.nextDay();
        ASSERT_EQ(changes[1].run(store).status, 200);
    }
    ASSERT_EQ(store.server.backups->list.size(), keptBackups);
    store.nextDay();
    platform::setFaultHook([](platform::FileOp op) { return op == platform::FileOp::remove; });
    const Reply reply = changes[1].run(store);
    platform::setFaultHook(nullptr);
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(store.server.backups->list.size(), keptBackups + 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(store.dir / "backups"), fs::directory_iterator{}),
              static_cast<long>(keptBackups + 1));

    // The next day's copy removes both that one and the one then beyond the number kept.
    store.nextDay();
    ASSERT_EQ(changes[1].run(store).status, 200);
    EXPECT_EQ(store.server.backups->list.size(), keptBackups);
    EXPECT_EQ(std::distance(fs::directory_iterator(store.dir / "backups"), fs::directory_iterator{}),
              static_cast<long>(keptBackups));
}
