// Automatic backups and restore, with the clock moved through days: the daily
// rule, the 14 kept, the list and downloads, names that must never become
// paths, and restores that either replace the store as start-up would load it
// or change nothing at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "api.h"
#include "backup.h"
#include "backup_api.h"
#include "live_server.h"
#include "platform/platform.h"
#include "router.h"
#include "server.h"
#include "store.h"
#include "temp_store.h"

namespace fs = std::filesystem;

namespace {

// Path and body default to empty, so the list and state calls below send neither a name nor a
// document.
Request makeRequest(std::string method, std::string path = {}, std::string body = {}) {
    Request r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.body = std::move(body);
    return r;
}

// Every file under the data folder with its bytes, backups included.
std::map<std::string, std::string> allFiles(const fs::path& dir) {
    // Keys are paths relative to the folder, and the map keeps them sorted, so two snapshots
    // compare equal whatever order the directory walk visits files in.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) out[fs::relative(entry.path(), dir).string()] = readBytes(entry.path());
    return out;
}

// Noon today, local time: whole days added to it stay clear of midnight
// whatever daylight saving does.
long long localNoonToday() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    local.tm_hour = 12;
    local.tm_min = 0;
    local.tm_sec = 0;
    // With tm_isdst at -1, mktime works out whether daylight saving applies at noon on that date,
    // so the result is 12:00 local and not shifted by an hour.
    local.tm_isdst = -1;
    // mktime gives seconds, and the server's clock counts milliseconds, so the value is scaled by
    // 1000.
    return static_cast<long long>(std::mktime(&local)) * 1000;
}

// A data folder and a server over it whose clock the test moves.
struct Folder {
    TempStore folder{"backup"};
    fs::path dir = folder.dir;
    // The clock is shared so that the lambda handed to openBackups reads the same value that
    // nextDay and the tests move; a captured copy would freeze the server's time.
    std::shared_ptr<long long> now = std::make_shared<long long>(localNoonToday());
    // Held by pointer so start() can throw the server away and build a new one over the same
    // folder, which is how a restart is played.
    std::unique_ptr<Server> server;

    // A start of the program over this folder: load, then the backups.
    Server& start() {
        // Each call replaces the previous server; files on disk are all that carry over.
        server = std::make_unique<Server>();
        folder.point(*server);
        // load must report nothing here; a report fails the test, but the start still goes on to
        // open the backups.
        EXPECT_FALSE(load(*server));
        auto clock = now;
        // Backups open after load, in start-up order, and this call is where a start decides
        // whether to copy data.json.
        openBackups(*server, [clock] { return *clock; });
        return *server;
    }
    // From noon, 24 hours lands at noon or within an hour of it across a daylight-saving change,
    // so day() always moves to the next date.
    void nextDay(int days = 1) { *now += days * dayMillis; }
    std::string day() const { return platform::localDay(*now); }
    fs::path backups() const { return dir / "backups"; }
    std::vector<std::string> backupNames() const {
        std::vector<std::string> names;
        // With no backups folder yet, the answer is an empty list rather than an error from the
        // directory walk.
        if (!fs::exists(backups())) return names;
        for (const auto& e : fs::directory_iterator(backups())) names.push_back(e.path().filename().string());
        // Sorted so that comparisons with the expected vectors do not depend on directory order;
        // the date inside each name makes this date order.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string data() const { return readBytes(dir / "data.json"); }
    std::string state() { return handleState(*server, makeRequest("GET", "/api/state")).bodyText(); }
    int add(const std::string& body = R"({"ts":1,"total":1})") {
        return handleAddCount(*server, makeRequest("POST", "/api/counts", body)).status;
    }
    Reply list() { return handleBackups(*server, makeRequest("GET", "/api/backups")); }
    Reply restoreUpload(const std::string& doc) {
        return handleRestoreUpload(*server, makeRequest("POST", "/api/restore", doc));
    }
    Reply restoreNamed(const std::string& name) {
        // The name is appended raw, so names holding slashes, dots or a NUL reach the handler
        // unchanged.
        return handleRestoreBackup(*server, makeRequest("POST", std::string(restorePathPrefix) + name));
    }
};

// The state that a start over a data.json holding exactly `doc` answers, with
// the paths and draft of `like`.
std::string stateLoadedFrom(const std::string& doc, const Server& like) {
    // The document is loaded in a separate temporary folder, so the folder under test is not
    // touched.
    Folder other;
    writeBytes(other.dir / "data.json", doc);
    Server loaded;
    loaded.dataFile = (other.dir / "data.json").string();
    EXPECT_FALSE(load(loaded));
    // The state reply depends on the file paths and the draft, so the loaded server takes those of
    // like before answering, and only the loaded data can differ.
    loaded.dataFile = like.dataFile;
    loaded.draftFile = like.draftFile;
    return handleState(loaded, makeRequest("GET", "/api/state")).bodyText();
}

}  // namespace

TEST(Backups, FirstReplaceOfADayKeepsTheFileItReplacesAndLaterOnesThatDayDoNot) {
    Folder f;
    f.start();
    ASSERT_EQ(f.add(), 200);  // creates data.json: nothing to keep yet
    EXPECT_TRUE(f.backupNames().empty());

    // Taken just before the first add that replaces an existing data.json, which is the one that
    // makes the day's copy.
    const std::string before = f.data();
    ASSERT_EQ(f.add(), 200);
    const std::string name = "data-" + f.day() + ".json";
    EXPECT_EQ(f.backupNames(), std::vector<std::string>{name});
    EXPECT_EQ(readBytes(f.backups() / name), before) << "the copy is data.json as it was before this save";

    // A count save and then a settings save both replace data.json again on the same day.
    ASSERT_EQ(f.add(), 200);
    ASSERT_EQ(handleSettings(*f.server, makeRequest("PUT", "/api/settings", R"({"a":1})")).status, 200);
    EXPECT_EQ(readBytes(f.backups() / name), before) << "a second replace the same day leaves the copy alone";

    // One day on, the next replace is the first of a new date, so a second copy appears holding
    // data.json as day two began.
    f.nextDay();
    const std::string dayTwo = f.data();
    ASSERT_EQ(f.add(), 200);
    EXPECT_EQ(readBytes(f.backups() / ("data-" + f.day() + ".json")), dayTwo);
    EXPECT_EQ(f.backupNames().size(), 2u);
}

TEST(Backups, FifteenDaysKeepTheNewestFourteenNewestFirst) {
    Folder f;
    f.start();
    // Creates data.json, so every add in the loop replaces a file and can be the day's first
    // replace.
    ASSERT_EQ(f.add(), 200);
    std::vector<std::string> days;
    // Fifteen days with one replace each make fifteen daily copies, one more than are kept.
    for (int d = 0; d < 15; ++d) {
        if (d > 0) f.nextDay();
        days.push_back(f.day());
        ASSERT_EQ(f.add(), 200);
    }
    // kept drops days[0], the oldest date, which the fifteenth copy pushed out.
    std::vector<std::string> kept(days.begin() + 1, days.end());
    std::vector<std::string> names;
    for (const std::string& d : kept) names.push_back("data-" + d + ".json");
    EXPECT_EQ(f.backupNames(), names) << "the oldest went once the fifteenth was written";

    const std::string listed = f.list().body;
    std::string expectOrder;
    // The date entries, joined by .* in reverse order, check that the list runs newest first.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) expectOrder += "\"date\":\"" + *it + "\".*";
    EXPECT_TRUE(std::regex_search(listed, std::regex(expectOrder))) << listed;
    // Day d's copy was taken before its save, after the first save and d earlier days.
    EXPECT_NE(listed.find("{\"counts\":15,\"date\":\"" + kept.back() + "\""), std::string::npos) << listed;
    // The oldest kept copy is day 1's: before its save, data.json held the first save plus day
    // 0's, so 2 counts; day 14's copy holds 1 + 14 = 15.
    EXPECT_NE(listed.find("{\"counts\":2,\"date\":\"" + kept.front() + "\""), std::string::npos) << listed;
}

TEST(Backups, StartUpCopiesDataJsonOnlyWhenTheNewestBackupIsOlderThanADay) {
    Folder f;
    f.start();
    EXPECT_FALSE(fs::exists(f.backups())) << "no data.json: nothing to keep, no folder made";

    ASSERT_EQ(f.add(), 200);
    // The restart finds data.json and no backup, so it copies it under today's name.
    f.start();
    const std::string first = "data-" + f.day() + ".json";
    EXPECT_EQ(f.backupNames(), std::vector<std::string>{first}) << "data.json and no backup";
    EXPECT_EQ(readBytes(f.backups() / first), f.data());

    // A start the next morning, less than a day after the copy: nothing new.
    *f.now = platform::fileInfo((f.backups() / first).string())->modifiedMillis + dayMillis - 60000;
    // One minute short of a day after the copy's modification time: the newest backup is not old
    // enough yet.
    f.start();
    EXPECT_EQ(f.backupNames().size(), 1u);

    *f.now += 2 * 60000;
    f.start();
    EXPECT_EQ(f.backupNames().size(), 2u);
}

TEST(Backups, TheListReadsCountsOfCopiesFoundOnDiskOnceAndMarksUnreadableOnes) {
    Folder f;
    fs::create_directories(f.backups());
    // Only names of the data-YYYY-MM-DD.json form are listed: notes.txt and the unpadded date are
    // passed over.
    writeBytes(f.backups() / "data-2020-01-02.json", R"({"counts":[1,2,3]})");
    writeBytes(f.backups() / "data-2020-01-01.json", "not json");
    writeBytes(f.backups() / "notes.txt", "not a backup");
    writeBytes(f.backups() / "data-2020-1-3.json", "{}");
    f.start();

    const Reply first = f.list();
    ASSERT_EQ(first.status, 200);
    // Newest first; counts is the length of the three-element list; size is the file's byte
    // length, 18; the file that will not parse gets counts null and its 8 bytes.
    const std::regex form(
        R"re(\{"backups":\[\{"counts":3,"date":"2020-01-02","name":"data-2020-01-02\.json","size":18,"time":\d+\},)re"
        R"re(\{"counts":null,"date":"2020-01-01","name":"data-2020-01-01\.json","size":8,"time":\d+\}\]\}\n)re");
    EXPECT_TRUE(std::regex_match(first.body, form)) << first.body;

    // Remembered: the file is not read again.
    fs::remove(f.backups() / "data-2020-01-02.json");
    // Identical bytes after deleting the file show the entry and its counts come from memory.
    EXPECT_EQ(f.list().body, first.body);
}

TEST(Backups, AFailedBackupNeverFailsTheSaveAndIsToldOnce) {
    Folder f;
    f.start();
    ASSERT_EQ(f.add(), 200);
    // A regular file named backups stands where the folder must be made, so the day's copy cannot
    // be written.
    writeBytes(f.backups(), "a file where the folder belongs");

    // This is the day's first replace, so it attempts the copy and meets the blocked folder.
    ASSERT_EQ(f.add(), 200);
    EXPECT_EQ(f.data(), encodeStore(f.server->data)) << "the save went through";
    const std::string log = readBytes(f.dir / "error.log");
    // error.log must hold exactly one line: a leading token, then the warning with the error text.
    EXPECT_TRUE(std::regex_match(log, std::regex(R"(\S+ warning: backup of data\.json not made: .+\n)"))) << log;

    // The first list carries the warning; the next list has neither the warning nor any backups,
    // so a warning is reported once.
    const std::string told = f.list().body;
    EXPECT_NE(told.find("\"warning\":\"backup of data.json not made: "), std::string::npos) << told;
    EXPECT_EQ(f.list().body, "{\"backups\":[]}\n") << "told once";

    // A further save on the same day does not try the copy again, so the log stays as it was.
    ASSERT_EQ(f.add(), 200);
    EXPECT_EQ(readBytes(f.dir / "error.log"), log) << "tried once a day, not at every save";
}

TEST(Backups, DownloadsAreTheFilesAsAttachments) {
    Folder f;
    f.start();
    Reply empty = handleDataDownload(*f.server, makeRequest("GET", "/api/backup"));
    EXPECT_EQ(empty.body, "{\n  \"counts\": []\n}") << "nothing saved yet: the store a first save writes";

    ASSERT_EQ(f.add(), 200);
    const std::string kept = f.data();
    ASSERT_EQ(f.add(), 200);
    const std::string name = "data-" + f.day() + ".json";

    const Reply current = handleDataDownload(*f.server, makeRequest("GET", "/api/backup"));
    const Reply backup = handleBackupDownload(*f.server, makeRequest("GET", std::string(backupPathPrefix) + name));
    // Both replies must carry the same JSON type and attachment name; here the backup's date and
    // today coincide, so one filename covers both.
    for (const Reply* r : {&current, &backup}) {
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(*r->findHeader("Content-Type"), "application/json");
        EXPECT_EQ(*r->findHeader("Content-Disposition"),
                  "attachment; filename=\"tillsheet-backup-" + f.day() + ".json\"");
    }
    EXPECT_EQ(current.body, f.data());
    // The backup download is data.json as it was before the second save.
    EXPECT_EQ(backup.body, kept);
}

TEST(Backups, NamesAreLookedUpNeverUsedAsPaths) {
    Folder f;
    f.start();
    ASSERT_EQ(f.add(), 200);
    ASSERT_EQ(f.add(), 200);
    // secret.json sits beside data.json, where any name resolved as a path would reach.
    writeBytes(f.dir / "secret.json", R"({"counts":[]})");
    const std::string listed = "data-" + f.day() + ".json";
    const auto filesBefore = allFiles(f.dir);
    const std::string stateBefore = f.state();

    // Traversals, path forms of the real backup, case and space variants, a file that exists but
    // is not a backup, a well-formed name not in the list, and the real name followed by a NUL;
    // only an exact listed name may match.
    const std::vector<std::string> names = {"../data.json",
                                            "..",
                                            "../secret.json",
                                            "..\\data.json",
                                            listed + "/../../data.json",
                                            "./" + listed,
                                            listed + "\\",
                                            "/" + listed,
                                            (f.backups() / listed).string(),
                                            "DATA-" + f.day() + ".JSON",
                                            listed + " ",
                                            std::string("data.json"),
                                            std::string("data-2020-01-01.json"),
                                            std::string(listed + '\0')};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Every refused download gets the same plain 404 body as an unknown route.
        const Reply down = handleBackupDownload(*f.server, makeRequest("GET", std::string(backupPathPrefix) + name));
        EXPECT_EQ(down.status, 404);
        EXPECT_EQ(down.body, "404 page not found\n");
        EXPECT_EQ(f.restoreNamed(name).status, 404);
    }
    // After all attempts, nothing on disk or in memory has changed.
    EXPECT_EQ(allFiles(f.dir), filesBefore);
    EXPECT_EQ(f.state(), stateBefore);
}

TEST(Backups, RouterSendsNamedPathsToTheirHandlersAndKeepsItsOwnReplies) {
    const Router router = makeRouter();
    struct Case {
        const char* method;
        const char* path;
        int status;  // 0: a route is found
        const char* allow;
    };
    // A status of 0 means a route is found; otherwise the router answers on its own with that
    // status and, where one is given, that Allow header.
    const Case cases[] = {
        {"GET", "/api/backups", 0, ""},
        {"GET", "/api/backups/data-2026-12-14.json", 0, ""},
        {"HEAD", "/api/backups/x", 0, ""},
        {"GET", "/api/backups/a/b", 0, ""},  // a name with a slash reaches the lookup, which refuses it
        {"GET", "/api/backup", 0, ""},
        {"POST", "/api/restore", 0, ""},
        {"POST", "/api/restore/data-2026-12-14.json", 0, ""},
        {"GET", "/api/backups/", 404, ""},  // no name
        {"GET", "/api/restore/", 404, ""},
        {"GET", "/api/backupsx", 404, ""},
        {"POST", "/api/backups/x", 405, "GET, HEAD"},
        {"GET", "/api/restore/x", 405, "POST"},
        {"PUT", "/api/backups", 405, "GET, HEAD"},
        {"GET", "/api/backups/../data.json", 301, ""},  // cleaned first, as every path
        {"GET", "/api/state", 0, ""},
        {"GET", "/api/state/x", 404, ""},
        {"POST", "/api/state", 405, "GET, HEAD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        Request request = makeRequest(c.method, c.path);
        Reply reply;
        // match either returns a route or fills reply with the router's own answer and returns
        // null.
        const Route* route = router.match(request, reply);
        if (c.status == 0) {
            EXPECT_NE(route, nullptr);
            continue;
        }
        ASSERT_EQ(route, nullptr);
        EXPECT_EQ(reply.status, c.status);
        // An empty allow string means the Allow header is not checked.
        if (*c.allow) {
            EXPECT_EQ(*reply.findHeader("Allow"), c.allow);
        }
    }
}

TEST(Restore, UnreadableDocumentsAreRefusedAndChangeNothing) {
    Folder f;
    f.start();
    // Settings, a record and a draft give every file something that must stay unchanged.
    ASSERT_EQ(handleSettings(*f.server, makeRequest("PUT", "/api/settings", R"({"centerName":"Main"})")).status, 200);
    ASSERT_EQ(f.add(), 200);
    ASSERT_EQ(handleDraft(*f.server, makeRequest("PUT", "/api/draft", R"({"d":1})")).status, 200);
    const auto filesBefore = allFiles(f.dir);
    const std::string stateBefore = f.state();

    struct Case {
        std::string doc;
        std::string why;
    };
    // Member names match regardless of case and a later duplicate wins, so a string under Counts,
    // or a later COUNTS holding 5, counts as counts that are not a list.
    const Case cases[] = {
        {"", "not valid JSON"},
        {"  \n", "not valid JSON"},
        {"{\"counts\":[", "not valid JSON"},
        {"{\"counts\":[]} x", "not valid JSON"},
        {"{\"counts\":[1,]}", "not valid JSON"},
        {"[]", "not a JSON object"},
        {"\"data\"", "not a JSON object"},
        {"42", "not a JSON object"},
        {R"({"counts":{}})", "its counts are not a list"},
        {R"({"settings":{},"Counts":"x"})", "its counts are not a list"},
        {R"({"counts":[],"COUNTS":5})", "its counts are not a list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc);
        // Start-up would set this file aside too: the same test decides both.
        ASSERT_FALSE(parseStore(c.doc));
        const Reply reply = f.restoreUpload(c.doc);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.body, "unreadable data file: " + c.why + "\n");
    }
    // A body already marked too long is answered with 413 and not read as a document.
    Request tooLong = makeRequest("POST", "/api/restore");
    tooLong.bodyTooLong = true;
    EXPECT_EQ(handleRestoreUpload(*f.server, tooLong).status, 413);

    // A listed backup that is not a store is refused the same way.
    fs::create_directories(f.backups());
    writeBytes(f.backups() / "data-2020-01-01.json", "[1]");
    // The restart lists the file written behind the running server's back; its state must match
    // the earlier one, since a backup alone changes nothing.
    f.start();
    const auto filesWithBad = allFiles(f.dir);
    const std::string stateWithBad = f.state();
    EXPECT_EQ(stateWithBad, stateBefore);
    EXPECT_EQ(f.restoreNamed("data-2020-01-01.json").body, "unreadable data file: not a JSON object\n");
    EXPECT_EQ(allFiles(f.dir), filesWithBad);
    EXPECT_EQ(f.state(), stateBefore);
    // The only new file is the bad backup itself: the refused restore added none.
    EXPECT_EQ(filesWithBad.size(), filesBefore.size() + 1);
}

TEST(Restore, ARestoredStoreIsWhatAStartOverTheSameFileLoads) {
    Folder f;
    f.start();
    ASSERT_EQ(f.add(R"({"ts":5,"note":"before"})"), 200);
    ASSERT_EQ(handleDraft(*f.server, makeRequest("PUT", "/api/draft", R"({"working":true})")).status, 200);
    const std::string before = f.data();

    const std::vector<std::string> docs = {
        // odd but readable: case-folded and repeated members, extra members,
        // records of every kind, characters the writer escapes, blank space around
        " {\"x\":1,\"Settings\":{\"centerName\":\"<Back>\"},\"counts\":[{\"id\":\"a\",\"ts\":1},\"text\",7,null],"
        "\"counts\":[{\"id\":\"b\",\"ts\":2,\"note\":\"\\u2028&\"},[1,2]]}\n",
        "null",
        R"({"counts":null})",
        "{\n  \"settings\": null,\n  \"counts\": []\n}",
        // saved by an editor that puts a byte-order mark first, which start-up reads past
        "\xEF\xBB\xBF{\"counts\":[{\"id\":\"c\",\"ts\":3}]}",
    };
    std::string current = before;
    for (const std::string& doc : docs) {
        SCOPED_TRACE(doc);
        const Reply reply = f.restoreUpload(doc);
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.body, "{\"ok\":true}\n");
        // The uploaded bytes are written as they stand, byte-order mark included, not re-encoded.
        EXPECT_EQ(f.data(), doc) << "the document itself becomes data.json";
        // Compared with a fresh load of the same bytes, so restore and start-up must agree even on
        // null, null counts and a leading byte-order mark.
        EXPECT_EQ(f.state(), stateLoadedFrom(doc, *f.server));
        EXPECT_EQ(readBytes(f.dir / "draft.json"), R"({"working":true})") << "the draft is left as it is";
        current = doc;
    }

    // Every replaced data.json is kept beside it under its own name, even
    // several within one second.
    std::vector<std::string> kept;
    for (const auto& e : fs::directory_iterator(f.dir)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("data.json.before-restore-")) {
            // Eight digits, six digits and an optional counter, so restores within one second each
            // keep their own copy.
            EXPECT_TRUE(std::regex_match(name, std::regex(R"(data\.json\.before-restore-\d{8}-\d{6}(-\d+)?)"))) << name;
            kept.push_back(readBytes(e.path()));
        }
    }
    std::sort(kept.begin(), kept.end());
    // Five restores replaced five files: the original and the first four documents; the fifth is
    // still in place as data.json.
    std::vector<std::string> replaced = {before, docs[0], docs[1], docs[2], docs[3]};
    std::sort(replaced.begin(), replaced.end());
    EXPECT_EQ(kept, replaced);

    // The store goes on from the restored one.
    ASSERT_EQ(f.add(R"({"ts":9})"), 200);
    EXPECT_EQ(f.data(), encodeStore(f.server->data));
}

TEST(Restore, ANamedBackupRestoresTheDayItKept) {
    Folder f;
    f.start();
    ASSERT_EQ(f.add(R"({"ts":1})"), 200);
    const std::string dayOne = f.data();
    const std::string stateOne = f.state();
    ASSERT_EQ(f.add(R"({"ts":2})"), 200);  // the day's backup keeps dayOne
    const std::string name = "data-" + f.day() + ".json";
    f.nextDay();
    // On the next day, the first add copies data.json into a new backup, and the second changes
    // data.json again.
    ASSERT_EQ(f.add(R"({"ts":3})"), 200);
    ASSERT_EQ(f.add(R"({"ts":4})"), 200);
    const auto backupsBefore = f.backupNames();

    // A restore by name brings back the bytes and the state of day one, even though later saves
    // followed.
    const Reply reply = f.restoreNamed(name);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(f.data(), dayOne);
    EXPECT_EQ(f.state(), stateOne);
    EXPECT_EQ(f.backupNames(), backupsBefore) << "a restore leaves the backups as they are";
}

TEST(Restore, AnUploadOfTensOfMegabytesIsReadWhileTheServerGoesOnServing) {
    LiveServer live;
    // Builds raw HTTP/1.1 headers with the live server's token and a given Content-Length, closing
    // the connection after the reply.
    auto request = [&](const std::string& method, const std::string& target, std::size_t length) {
        return method + " " + target + " HTTP/1.1\r\nHost: " + live.host() + "\r\nX-TS-Token: " + live.token() +
               "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    };
    // A separate connection asks for the state; true only on a 200 within ten seconds.
    auto stateAnswers = [&] {
        RawClient other(live.port());
        other.send(request("GET", "/api/state", 0));
        return statusOf(other.receive(std::chrono::seconds(10))) == 200;
    };

    // About 30 MB: more than a full history.
    std::string doc = "{\"counts\":[";
    // Each record is 1520 bytes, so 20,000 of them, with their commas, come to about 30.4 MB.
    const std::string record = "{\"id\":\"x\",\"note\":\"" + std::string(1500, 'n') + "\"}";
    for (int i = 0; i < 20000; ++i) doc += (i ? "," : "") + record;
    doc += "]}";

    RawClient upload(live.port());
    // Headers and only the first half of the body, so the upload stays unfinished while another
    // client is served.
    ASSERT_TRUE(upload.send(request("POST", "/api/restore", doc.size()) + doc.substr(0, doc.size() / 2)));
    EXPECT_TRUE(stateAnswers()) << "a half-read upload holds up no one";
    ASSERT_TRUE(upload.send(doc.substr(doc.size() / 2)));
    const std::string reply = upload.receive(std::chrono::seconds(30));
    EXPECT_EQ(statusOf(reply), 200) << reply.substr(0, 300);
    // All 20,000 records are in memory after the restore.
    EXPECT_EQ(live.server().data.counts->size(), 20000u);

    // Past the limit the upload is refused unread, and the server still serves.
    RawClient tooLarge(live.port());
    // The length is declared one over the limit and no body follows, so the refusal comes from the
    // header alone.
    tooLarge.send(request("POST", "/api/restore", restoreLimit + 1));
    const std::string refused = tooLarge.receive(std::chrono::seconds(10));
    EXPECT_EQ(statusOf(refused), 413);
    EXPECT_EQ(bodyOf(refused), "too large\n");
    EXPECT_TRUE(stateAnswers());
}
