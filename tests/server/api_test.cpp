// The data endpoints called directly with request values, on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api.h"
#include "handler_request.h"
#include "json.h"
#include "platform/platform.h"
#include "server.h"
#include "store.h"
#include "temp_store.h"

namespace fs = std::filesystem;

namespace {

// Holds the single file operation that apiFaultHook reports on; while it holds flush or rename and
// the hook is set, the tests expect saves to answer 500. Left empty, the hook reports on no
// operation.
std::optional<platform::FileOp> apiFailingOp;
bool apiFaultHook(platform::FileOp op) { return apiFailingOp && *apiFailingOp == op; }

// Each test gets its own TempStore folder, and SetUp points the fixture's server at it. Every
// handler is then called directly with a request made by makeRequest, with no socket in between.
class ApiTest : public ::testing::Test {
protected:
    void SetUp() override { point(server); }
    // Clears the hook and the chosen operation even when a test stopped early on a failed ASSERT,
    // so an injected fault never reaches the next test.
    void TearDown() override {
        platform::setFaultHook(nullptr);
        apiFailingOp.reset();
    }

    // Any Server given here, including a restarted or reloaded one, reads and writes the same
    // data.json and draft.json as the fixture's server.
    void point(Server& s) const { folder.point(s); }

    std::string state() { return handleState(server, makeRequest("GET")).bodyText(); }
    Reply settings(std::string body) { return handleSettings(server, makeRequest("PUT", std::move(body))); }
    Reply draft(std::string body) { return handleDraft(server, makeRequest("PUT", std::move(body))); }
    Reply add(std::string body) { return handleAddCount(server, makeRequest("POST", std::move(body))); }
    // DELETE carries its id in the query string, not the body, so remove passes an empty body and
    // the query.
    Reply remove(std::string query) { return handleDeleteCount(server, makeRequest("DELETE", {}, std::move(query))); }

    // The id of a successful addition, from its reply.
    static std::string idOf(const Reply& reply) {
        // The reply must be exactly {"id":"<16 lowercase hex digits>"} and a newline. On a
        // mismatch the expectation fails but an empty string is returned, so the calling test
        // keeps going; the m.size() check avoids reading a group that never matched.
        std::smatch m;
        static const std::regex form(R"re(\{"id":"([0-9a-f]{16})"\}\n)re");
        EXPECT_TRUE(std::regex_match(reply.body, m, form)) << reply.body;
        return m.size() > 1 ? m[1].str() : std::string();
    }
    std::vector<std::string> storedCompact() const {
        std::vector<std::string> out;
        // Compacting the held layout gives each record's one-line form, so comparisons do not
        // depend on indentation.
        for (const StoredPtr& r : *server.data.counts) out.push_back(json::compact(r->laidOut));
        return out;
    }
    std::string quotedDataFile() const { return "\"" + server.dataFile + "\""; }
    // What a start over the same files would answer to a state read: the
    // state text made afresh from data.json as it is now.
    std::string stateOfAFreshStart() const {
        // Stands for a restart: a new Server on the same folder, where load returning false means
        // it loaded. This is the reference that the server's continually updated state text must
        // equal.
        Server fresh;
        folder.point(fresh);
        EXPECT_FALSE(load(fresh));
        return handleState(fresh, makeRequest("GET")).bodyText();
    }

    // Members are built in declaration order, so folder exists before dir copies folder.dir and
    // before the server is pointed at it.
    TempStore folder{"api"};
    fs::path dir = folder.dir;
    Server server;
};

void expectError(const Reply& reply, int status, const std::string& text) {
    EXPECT_EQ(reply.status, status);
    // Error bodies are the short text plus a newline, sent as UTF-8 plain text. The ASSERT below
    // leaves only this helper, not the test.
    EXPECT_EQ(reply.body, text + "\n");
    const std::string* type = reply.findHeader("Content-Type");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(*type, "text/plain; charset=utf-8");
}

void expectOk(const Reply& reply, const std::string& body = "{\"ok\":true}\n") {
    EXPECT_EQ(reply.status, 200) << reply.body;
    // The default body is the plain acknowledgement that settings, draft and delete send.
    EXPECT_EQ(reply.bodyText(), body);
    const std::string* type = reply.findHeader("Content-Type");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(*type, "application/json");
}

TEST_F(ApiTest, StateListsItsMembersInNameOrder) {
    // With nothing stored, counts is null and there is no draft or settings member at all. The
    // top-level members come out as counts, dataFile, draft, settings.
    expectOk(handleState(server, makeRequest("GET")), "{\"counts\":null,\"dataFile\":" + quotedDataFile() + "}\n");

    expectOk(settings(" {\"b\": 1, \"a\": \"<&>\"} \n"));
    expectOk(draft("{ \"d\" : [1, 2], \"n\": \"\\u00e9>\" }"));
    EXPECT_EQ(state(), "{\"counts\":null,\"dataFile\":" + quotedDataFile() +
                           ",\"draft\":{\"d\":[1,2],\"n\":\"\\u00e9\\u003e\"}"
                           ",\"settings\":{\"b\":1,\"a\":\"\\u003c\\u0026\\u003e\"}}\n");

    std::string id = idOf(add("{\"ts\":1,\"n\":\"x\"}"));
    EXPECT_EQ(state(), "{\"counts\":[{\"id\":\"" + id + "\",\"n\":\"x\",\"ts\":1}],\"dataFile\":" + quotedDataFile() +
                           ",\"draft\":{\"d\":[1,2],\"n\":\"\\u00e9\\u003e\"}"
                           ",\"settings\":{\"b\":1,\"a\":\"\\u003c\\u0026\\u003e\"}}\n");
}

TEST_F(ApiTest, StateLeavesOutADraftThatIsNotOneJsonText) {
    const std::string noDraft = "{\"counts\":null,\"dataFile\":" + quotedDataFile() + "}\n";
    // Each of these is not exactly one JSON text: empty, unclosed, two texts, only spaces, a
    // byte-order mark alone, or a doubled mark.
    for (const std::string& file : {std::string(""), std::string("{"), std::string("{} {}"), std::string("  "),
                                    std::string("\xEF\xBB\xBF"), std::string("\xEF\xBB\xBF\xEF\xBB\xBF{}")}) {
        SCOPED_TRACE(file);
        writeBytes(dir / "draft.json", file);
        EXPECT_EQ(state(), noDraft);
    }
    // A leading byte-order mark is not part of the text.
    writeBytes(dir / "draft.json", "\xEF\xBB\xBF{\"a\": 1}");
    EXPECT_EQ(state(), "{\"counts\":null,\"dataFile\":" + quotedDataFile() + ",\"draft\":{\"a\":1}}\n");
    // A draft that is valid JSON but no object is still handed back as it is.
    writeBytes(dir / "draft.json", " [1, 2] ");
    EXPECT_EQ(state(), "{\"counts\":null,\"dataFile\":" + quotedDataFile() + ",\"draft\":[1,2]}\n");

    fs::remove(dir / "draft.json");
    // A folder in place of draft.json also just leaves the draft out; the state read still
    // succeeds.
    fs::create_directory(dir / "draft.json");
    EXPECT_EQ(state(), noDraft);
}

TEST_F(ApiTest, DraftIsStoredAsTheTrimmedBodyAndHasItsOwnLimit) {
    // Only surrounding whitespace is trimmed; the spacing and escapes inside are written as sent.
    expectOk(draft(" \n{\"a\" : \"<\\u00e9>\"}\t\n"));
    EXPECT_EQ(readBytes(dir / "draft.json"), "{\"a\" : \"<\\u00e9>\"}");

    const std::string prefix = "{\"p\":\"";
    // The length is 6 prefix bytes + 262138 'x' + 2 closing bytes = 262144, exactly the draft
    // limit.
    const std::string atLimit = prefix + std::string(262144 - prefix.size() - 2, 'x') + "\"}";
    ASSERT_EQ(atLimit.size(), 262144u);
    expectOk(draft(atLimit));
    EXPECT_EQ(readBytes(dir / "draft.json"), atLimit);

    // One byte more: the reader stops at the limit and flags the rest.
    Request tooLong = makeRequest("PUT", atLimit);
    tooLong.bodyTooLong = true;
    expectError(handleDraft(server, tooLong), 413, "too large");
    // Neither refusal replaces the draft already stored.
    expectError(draft("[1]"), 400, "expected a JSON object");
    EXPECT_EQ(readBytes(dir / "draft.json"), atLimit);
    EXPECT_FALSE(fs::exists(dir / "data.json"));  // a draft never touches the store
}

TEST_F(ApiTest, RefusedSettingsChangeNothing) {
    // bodyTooLong is answered 413 whatever the body holds; here the body would otherwise be valid.
    Request tooLong = makeRequest("PUT", "{\"a\":1}");
    tooLong.bodyTooLong = true;
    expectError(handleSettings(server, tooLong), 413, "too large");
    expectError(settings("[{\"a\":1}]"), 400, "expected a JSON object");
    expectError(settings("{\"a\":1} x"), 400, "expected a JSON object");
    EXPECT_FALSE(fs::exists(dir / "data.json"));
    EXPECT_FALSE(server.data.settings);

    expectOk(settings("{\"a\":[]}"));
    // The first saved settings create data.json with an empty counts list, in a two-space indented
    // layout.
    EXPECT_EQ(readBytes(dir / "data.json"), "{\n  \"settings\": {\n    \"a\": []\n  },\n  \"counts\": []\n}");
}

// A body `levels` deep: an object whose member holds nested arrays.
std::string nestedBody(int levels) {
    // The object is one level and each '[' adds one. For example, levels 3 gives {"d":[[]]}.
    const auto n = static_cast<std::size_t>(levels - 1);
    return "{\"d\":" + std::string(n, '[') + std::string(n, ']') + "}";
}

TEST_F(ApiTest, ValuesTooDeepToLoadAgainAreRefusedAndTheRestSurvivesARestart) {
    // storedDepth is the deepest value the store accepts, and each of the three handlers accepts a
    // body of exactly that depth.
    const std::string atLimit = nestedBody(storedDepth);
    // 20 KB that once made a 200 MB data.json which the next start set aside.
    for (const std::string& body : {nestedBody(storedDepth + 1), nestedBody(10000)}) {
        SCOPED_TRACE(body.size());
        // The same depth rule refuses settings, draft and record alike, and none of them writes a
        // file.
        expectError(settings(body), 400, "too deeply nested");
        expectError(draft(body), 400, "too deeply nested");
        expectError(add(body), 400, "too deeply nested");
    }
    EXPECT_FALSE(fs::exists(dir / "data.json"));
    EXPECT_FALSE(fs::exists(dir / "draft.json"));

    expectOk(settings(atLimit));
    expectOk(draft(atLimit));
    const std::string id = idOf(add(atLimit));
    const std::string held = state();
    // The added record keeps its member d, then gains id and ts; sorted, they follow d in that
    // order, so the record is atLimit without its closing brace plus those two members.
    const std::string record = atLimit.substr(0, atLimit.size() - 1) + ",\"id\":\"" + id + "\",\"ts\":";
    EXPECT_NE(held.find("{\"counts\":[" + record), std::string::npos) << held;
    EXPECT_NE(held.find(",\"draft\":" + atLimit + ",\"settings\":" + atLimit + "}"), std::string::npos) << held;

    // Started again on the same folder: all of it is back and nothing was set aside.
    Server restarted;
    point(restarted);
    ASSERT_FALSE(load(restarted));
    EXPECT_EQ(handleState(restarted, makeRequest("GET")).bodyText(), held);
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) files.insert(entry.path().filename().string());
    // Only the two files remain, so the restart set nothing aside and left no temporary file
    // behind.
    EXPECT_EQ(files, (std::set<std::string>{"data.json", "draft.json"}));
}

TEST_F(ApiTest, StateHandsBackADraftAsDeepAsEarlierVersionsKept) {
    const std::string old = nestedBody(10000);
    writeBytes(dir / "draft.json", old);
    // The depth limit applies only when writing: an existing draft deeper than the limit is still
    // returned whole.
    EXPECT_EQ(state(), "{\"counts\":null,\"dataFile\":" + quotedDataFile() + ",\"draft\":" + old + "}\n");
}

TEST_F(ApiTest, AddedRecordIsReEncodedWithSortedMembersAndANewId) {
    const Reply reply =
        add("{\"z\":1,\"id\":\"mine\",\"a\":{\"y\":1.50,\"b\":1e21,\"c\":-0,\"d\":1e-7,\"e\":0.000001},"
            "\"ts\":null,\"big\":12345678901234567890,\"s\":\"<\\u00e9>\",\"dup\":1,\"dup\":2,"
            "\"arr\":[{\"k\":2,\"j\":1},[]],\"ID\":\"x\"}");
    const std::string id = idOf(reply);
    ASSERT_EQ(server.data.counts->size(), 1u);
    EXPECT_EQ(storedCompact()[0],
              "{\"ID\":\"x\",\"a\":{\"b\":1e+21,\"c\":-0,\"d\":1e-7,\"e\":0.000001,\"y\":1.5},"
              "\"arr\":[{\"j\":1,\"k\":2},[]],\"big\":12345678901234567000,\"dup\":2,\"id\":\"" +
                  id + "\",\"s\":\"\\u003c\xC3\xA9\\u003e\",\"ts\":null,\"z\":1}");
    EXPECT_EQ(server.data.counts->front()->id, id);
    EXPECT_NE(idOf(add("{\"ts\":1}")), id);
}

TEST_F(ApiTest, AddedRecordWithoutTsGetsTheServerTime) {
    const long long before = platform::unixMillis();
    idOf(add("{\"n\":1}"));
    const long long after = platform::unixMillis();
    std::smatch m;
    const std::string compact = storedCompact().at(0);
    // The pattern expects ts to be the last member, just before the closing brace, which sorting
    // guarantees here.
    ASSERT_TRUE(std::regex_search(compact, m, std::regex(R"("ts":(\d+)\})"))) << compact;
    const long long ts = std::stoll(m[1].str());
    EXPECT_GE(ts, before);
    EXPECT_LE(ts, after);
}

TEST_F(ApiTest, BadRecordsAreNotStored) {
    // Numbers beyond double range make the record "bad record" rather than being stored as
    // infinity.
    for (const char* body : {"{\"n\":1e400}", "{\"a\":[-1e400]}"}) {
        SCOPED_TRACE(body);
        expectError(add(body), 400, "bad record");
    }
    expectError(add("[]"), 400, "expected a JSON object");
    EXPECT_TRUE(server.data.counts->empty());
    EXPECT_FALSE(fs::exists(dir / "data.json"));
}

TEST_F(ApiTest, AdditionKeepsTheNewestTwentyThousand) {
    auto full = std::make_shared<std::vector<StoredPtr>>();
    // Twenty thousand records are placed in a list the server shares, to see whether an addition
    // edits it or builds a new one.
    for (int i = 0; i < 20000; ++i) full->push_back(makeRecord("{\"id\":\"r" + std::to_string(i) + "\"}"));
    server.data.counts = full;

    const std::string id = idOf(add("{\"ts\":5}"));
    ASSERT_EQ(server.data.counts->size(), 20000u);
    // With 20001 records after the addition, the oldest (r0) is dropped and the new one goes to
    // the back.
    EXPECT_EQ(server.data.counts->front()->id, "r1");
    EXPECT_EQ(server.data.counts->back()->id, id);
    EXPECT_EQ(full->size(), 20000u);  // the previous list is left intact

    Server reloaded;
    point(reloaded);
    ASSERT_FALSE(load(reloaded));
    // The saved file is capped too, so a reload sees the same 20000.
    EXPECT_EQ(reloaded.data.counts->size(), 20000u);
    EXPECT_EQ(reloaded.data.counts->back()->id, id);
}

TEST_F(ApiTest, DeleteRemovesEveryRecordWithTheId) {
    // Only the first record and the one with "id":"a" are objects whose string member "id" equals
    // "a". "ID", a bare string, a numeric id, another member name, "a b" and "A" all stay.
    writeBytes(dir / "data.json",
               "{\"counts\":[{\"id\":\"a\",\"n\":1},{\"id\":\"b\"},{\"ID\":\"a\",\"n\":2},\"a\",{\"id\":5},"
               "{\"x\":\"a\"},{\"id\":\"a b\"},{\"id\":\"A\"}]}");
    ASSERT_FALSE(load(server));

    expectOk(remove("id=a"));
    EXPECT_EQ(storedCompact(), (std::vector<std::string>{"{\"id\":\"b\"}", "\"a\"", "{\"id\":5}", "{\"x\":\"a\"}",
                                                         "{\"id\":\"a b\"}", "{\"id\":\"A\"}"}));
    // In a query, '+' decodes to a space, so this deletes "a b".
    expectOk(remove("x=1&id=a+b"));
    // %zz is malformed and skipped, and %41 decodes to "A", so "A" is deleted while b stays.
    expectOk(remove("id=%zz&id=%41&id=b"));  // the first well-formed value counts
    EXPECT_EQ(storedCompact(), (std::vector<std::string>{"{\"id\":\"b\"}", "\"a\"", "{\"id\":5}", "{\"x\":\"a\"}"}));
    // With no settings held, the file has only its counts member.
    EXPECT_EQ(readBytes(dir / "data.json"),
              "{\n  \"counts\": [\n    {\n      \"id\": \"b\"\n    },\n    \"a\",\n    {\n      \"id\": 5\n    },\n"
              "    {\n      \"x\": \"a\"\n    }\n  ]\n}");
}

TEST_F(ApiTest, DeleteOfAnUnknownIdStillWritesTheFile) {
    expectOk(remove("id=nothing"));
    // Even when nothing matches, the file is saved, here with an empty list.
    EXPECT_EQ(readBytes(dir / "data.json"), "{\n  \"counts\": []\n}");
}

TEST_F(ApiTest, DeleteWithoutAnIdIsRefused) {
    // Refused queries: an empty value, no '=', another name, a name in different case, an empty
    // first value despite a later b, and a bad or truncated escape with no well-formed value after
    // it.
    for (const char* query : {"", "id=", "id", "x=a", "ID=a", "id=&id=b", "id=%zz", "id=%4"}) {
        SCOPED_TRACE(query);
        expectError(remove(query), 400, "missing id");
    }
    EXPECT_FALSE(fs::exists(dir / "data.json"));
}

TEST_F(ApiTest, FailedSaveAnswers500AndChangesNothing) {
    expectOk(settings("{\"s\":1}"));
    const std::string kept = idOf(add("{\"ts\":1}"));
    expectOk(draft("{\"d\":1}"));
    const std::string fileBefore = readBytes(dir / "data.json");
    const std::string stateBefore = state();

    // A folder where the temporary file belongs makes every write fail.
    fs::create_directory(dir / "data.json.tmp");
    fs::create_directory(dir / "draft.json.tmp");
    const std::vector<std::pair<const char*, Reply>> replies = {
        {"settings", settings("{\"s\":2}")},
        {"add", add("{\"ts\":2}")},
        {"delete", remove("id=" + kept)},
        {"draft", draft("{\"d\":2}")},
    };
    for (const auto& [what, reply] : replies) {
        SCOPED_TRACE(what);
        EXPECT_EQ(reply.status, 500);
        // The error body names the temporary path.
        EXPECT_NE(reply.body.find(".json.tmp"), std::string::npos) << reply.body;
        EXPECT_EQ(reply.body.back(), '\n');
    }
    EXPECT_EQ(readBytes(dir / "data.json"), fileBefore);
    EXPECT_EQ(readBytes(dir / "draft.json"), "{\"d\":1}");
    // The in-memory state is unchanged as well, so a failed save leaves neither memory nor disk
    // half-changed.
    EXPECT_EQ(state(), stateBefore);
    fs::remove(dir / "data.json.tmp");
    fs::remove(dir / "draft.json.tmp");

    // Data that did not reach the disk is a failed save as well.
    for (platform::FileOp op : {platform::FileOp::flush, platform::FileOp::rename}) {
        apiFailingOp = op;
        platform::setFaultHook(apiFaultHook);
        EXPECT_EQ(add("{\"ts\":3}").status, 500);
        EXPECT_EQ(settings("{\"s\":3}").status, 500);
        EXPECT_EQ(draft("{\"d\":3}").status, 500);
        // The hook is cleared before the checks so that only the handlers' writes see the fault.
        platform::setFaultHook(nullptr);
        EXPECT_EQ(readBytes(dir / "data.json"), fileBefore);
        EXPECT_EQ(state(), stateBefore);
    }

    // And the store goes on normally once the disk is writable again.
    const std::string later = idOf(add("{\"ts\":4}"));
    // None of the failed additions left a record: there are only the first kept record and this
    // one.
    ASSERT_EQ(server.data.counts->size(), 2u);
    EXPECT_EQ(server.data.counts->back()->id, later);
}

// The state text moves along with every change of the list rather than being
// made again. After each change it must be what a fresh start sends, and a
// reply taken before the change (still being sent) keeps its bytes: the text
// is changed in place only when no reply holds it.
TEST_F(ApiTest, StateAfterEachChangeIsWhatAFreshStartSends) {
    // The loaded file mixes loose values, records sharing an id, an "ID" key, a line separator and
    // escapes, so each kind of change meets each kind of entry.
    writeBytes(dir / "data.json",
               "{\"counts\":[ {\"id\":\"a\", \"t\":\"<&>\"}, \"loose\" ,{\"id\":\"b\",\"n\":[1, 2.50]},"
               "{\"id\":\"s\",\"x\":1},{\"id\":\"c\",\"u\":\"\xE2\x80\xA8\\u00e9\"},{\"id\":\"s\",\"x\":2},"
               "{\"ID\":\"d\"}, 7 ,{\"id\":\"e\"}]}");
    ASSERT_FALSE(load(server));
    expectOk(draft("{\"d\":1}"));
    ASSERT_EQ(state(), stateOfAFreshStart());

    std::vector<std::string> ids;
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"add", [&] { ids.push_back(idOf(add("{\"ts\":1,\"n\":\"<one>\"}"))); }},
        {"delete from the middle", [&] { expectOk(remove("id=c")); }},
        {"delete the first", [&] { expectOk(remove("id=a")); }},
        {"delete two sharing an id", [&] { expectOk(remove("id=s")); }},
        {"delete an unknown id", [&] { expectOk(remove("id=zz")); }},
        {"add another", [&] { ids.push_back(idOf(add("{\"ts\":2}"))); }},
        {"delete the last", [&] { expectOk(remove("id=" + ids.back())); }},
        {"delete the rest",
         [&] {
             for (const char* id : {"b", "d", "e"}) expectOk(remove(std::string("id=") + id));
             expectOk(remove("id=" + ids.front()));
         }},
        {"add to what is left", [&] { ids.push_back(idOf(add("{\"ts\":3}"))); }},
        {"delete what has an id", [&] { expectOk(remove("id=" + ids.back())); }},
    };
    // Turn about with and without a reply in flight, so every kind of change
    // runs both in place and into a new text.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // On even steps a state reply is taken and kept across the change, so the text is shared;
        // on odd steps nothing holds it.
        const bool replyInFlight = i % 2 == 0;
        SCOPED_TRACE(steps[i].first + (replyInFlight ? ", a reply in flight" : ""));
        std::optional<Reply> inFlight;
        std::string sentBefore;
        if (replyInFlight) {
            inFlight = handleState(server, makeRequest("GET"));
            sentBefore = inFlight->bodyText();
        }
        steps[i].second();
        EXPECT_EQ(state(), stateOfAFreshStart());
        if (inFlight) {
            EXPECT_EQ(inFlight->bodyText(), sentBefore);
        }
    }
    // Only the entries no id could name are left: the bare string and the number.
    EXPECT_EQ(state(), "{\"counts\":[\"loose\",7],\"dataFile\":" + quotedDataFile() + ",\"draft\":{\"d\":1}}\n");
}

TEST_F(ApiTest, StateAtTheCapIsWhatAFreshStartSends) {
    // More than the cap loads whole; the next addition drops the oldest three.
    std::string file = "{\"counts\":[";
    // 20002 records, two over the cap, load without being trimmed.
    for (int i = 0; i < 20002; ++i) file += (i ? ", {\"id\":\"r" : "{\"id\":\"r") + std::to_string(i) + "\"}";
    writeBytes(dir / "data.json", file + "]}");
    ASSERT_FALSE(load(server));

    const Reply inFlight = handleState(server, makeRequest("GET"));
    const std::string sentBefore = inFlight.bodyText();
    // The addition makes 20003, so the three oldest, r0 to r2, go and r3 is first.
    idOf(add("{\"ts\":1}"));
    EXPECT_EQ(server.data.counts->front()->id, "r3");
    const std::string afterFirst = state();
    EXPECT_EQ(afterFirst, stateOfAFreshStart());
    EXPECT_EQ(inFlight.bodyText(), sentBefore);

    idOf(add("{\"ts\":2}"));  // no reply holds the text now
    // This time one more is dropped, since the list is already at the cap.
    EXPECT_EQ(server.data.counts->front()->id, "r4");
    EXPECT_EQ(state(), stateOfAFreshStart());
    EXPECT_NE(state(), afterFirst);
}

// State reads while changes go on: every reply keeps the bytes it was made
// with until it is let go of, and the last one is what a fresh start sends.
TEST_F(ApiTest, RepliesInFlightKeepTheirBytesWhileChangesGoOn) {
    // 60 changes: each third one (i % 3 == 2) deletes the middle id still kept, so 40 additions
    // and 20 deletions leave 20 records.
    constexpr int changes = 60, readers = 2;
    std::atomic<bool> done{false};
    std::atomic<int> changed{0}, reads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < readers; ++t) {
        threads.emplace_back([&] {
            while (!done) {
                const Reply reply = handleState(server, makeRequest("GET"));
                const std::string sent = reply.bodyText();
                const int seen = changed;
                while (!done && changed < seen + 2) std::this_thread::yield();  // changes pass meanwhile
                EXPECT_EQ(reply.bodyText(), sent);
                ++reads;
            }
        });
    }
    std::vector<std::string> kept;
    for (int i = 0; i < changes; ++i) {
        if (i % 3 == 2) {
            expectOk(remove("id=" + kept[kept.size() / 2]));
            kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(kept.size() / 2));
        } else {
            kept.push_back(idOf(add("{\"ts\":" + std::to_string(i) + ",\"n\":\"<" + std::to_string(i) + ">\"}")));
        }
        ++changed;
        // The short pause now and then lets the readers take replies between changes.
        if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
    for (auto& th : threads) th.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(server.data.counts->size(), kept.size());
    EXPECT_EQ(state(), stateOfAFreshStart());

    const Reply inFlight = handleState(server, makeRequest("GET"));
    const std::string sent = inFlight.bodyText();
    for (const std::string& id : kept) expectOk(remove("id=" + id));
    // Deleting every record brings counts back to null, as when nothing was ever stored, while the
    // reply taken before keeps its old bytes.
    EXPECT_EQ(state(), "{\"counts\":null,\"dataFile\":" + quotedDataFile() + "}\n");
    EXPECT_EQ(inFlight.bodyText(), sent);
}

TEST_F(ApiTest, ConcurrentChangesLoseNothing) {
    // 4 adders making 25 additions each give 100 ids, while two deleters and two drafters run at
    // the same time.
    constexpr int adders = 4, addsEach = 25, drafters = 2, draftsEach = 25;
    std::mutex m;
    std::vector<std::string> added, deleted;
    std::atomic<int> addersLeft{adders};
    std::atomic<bool> failed{false};

    std::vector<std::thread> threads;
    for (int t = 0; t < adders; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < addsEach; ++i) {
                Reply r = add("{\"ts\":1,\"t\":" + std::to_string(t) + ",\"i\":" + std::to_string(i) + "}");
                if (r.status != 200) failed = true;
                std::lock_guard<std::mutex> lock(m);
                // The 16-character id starts at offset 7, just after {"id":" in the reply body.
                added.push_back(r.body.substr(7, 16));
            }
            --addersLeft;
        });
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            // Delete every other addition while the additions go on.
            while (true) {
                std::optional<std::string> victim;
                // Whether the adders are finished is read before looking for a victim, so a
                // deleter can stop only when it saw no addition left to delete.
                bool done = addersLeft == 0;
                {
                    std::lock_guard<std::mutex> lock(m);
                    // An id is taken only once a later addition exists, giving added[0], added[2],
                    // and so on. It is recorded under the lock, so the two deleters never pick the
                    // same one.
                    if (added.size() > deleted.size() * 2 + 1) {
                        victim = added[deleted.size() * 2];
                        deleted.push_back(*victim);
                    }
                }
                if (victim) {
                    if (remove("id=" + *victim).status != 200) failed = true;
                } else if (done) {
                    break;
                } else {
                    std::this_thread::yield();
                }
            }
        });
    }
    for (int t = 0; t < drafters; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < draftsEach; ++i) {
                if (draft("{\"w\":" + std::to_string(t * 100 + i) + "}").status != 200) failed = true;
                (void)state();
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_FALSE(failed);

    std::set<std::string> expected(added.begin(), added.end());
    // All 100 ids being distinct shows that concurrent additions never reuse an id.
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(adders * addsEach));
    for (const std::string& id : deleted) expected.erase(id);
    std::set<std::string> held;
    for (const StoredPtr& r : *server.data.counts) held.insert(r->id.value_or(""));
    EXPECT_EQ(held, expected);

    // What is on disk reads back as exactly what the server answers.
    Server reloaded;
    point(reloaded);
    ASSERT_FALSE(load(reloaded));
    EXPECT_EQ(handleState(reloaded, makeRequest("GET")).bodyText(), state());
    EXPECT_EQ(readBytes(dir / "data.json"), encodeStore(server.data));
    // Whichever draft was written last, draft.json holds one whole draft and never a mix of two.
    EXPECT_TRUE(std::regex_match(readBytes(dir / "draft.json"), std::regex(R"(\{"w":\d+\})")));
}

}  // namespace
