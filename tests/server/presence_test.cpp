// Heartbeat and farewell decoding, the window list, and the watcher's decisions
// driven by explicit times, so nothing here waits for a real clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "presence.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The token is 32 characters, and a bye body is this token, a bar, and the window id.
const std::string kToken = "0123456789abcdef0123456789abcdef";

// A far-from-zero start, so "not set" can never be mistaken for a time.
const MonoClock::time_point t0 = MonoClock::time_point{} + std::chrono::hours(1000);

// Times are given as offsets from t0, so each story reads as seconds after the start.
MonoClock::time_point at(milliseconds offset) { return t0 + offset; }

struct PresenceTest : ::testing::Test {
    Server server;
    void SetUp() override {
        server.port = 47321;
        server.token = kToken;
        server.started = t0;
    }
    Request post(std::string path, std::string body, std::string host = "127.0.0.1:47321") {
        Request r;
        r.method = "POST";
        r.path = std::move(path);
        r.host = std::move(host);
        r.body = std::move(body);
        return r;
    }
};

// The cases show how the id is read. Only the first JSON value after leading whitespace is parsed,
// and anything after it is ignored. That value must be an object or null. Member names match "id"
// in any case, and the last matching member wins, except that a null member changes nothing. A
// missing or empty id gives an empty string, while a non-string id gives nullopt even when an
// earlier member was a string.
TEST(HeartbeatId, ReadsOnlyTheFirstValueAndMatchesIdInAnyCase) {
    struct Case {
        std::string body;
        std::optional<std::string> id;
    };
    const std::vector<Case> cases = {
        {R"({"id":"a"})", "a"},
        {R"({"id":"a"} and then anything {[")", "a"},
        {R"({"id":"a"}{"id":"b"})", "a"},
        {" \r\n\t{\"id\":\"w1\"}", "w1"},
        {R"({"ID":"x"})", "x"},
        {R"({"Id":"x"})", "x"},
        {R"({"other":[1,{"id":5}],"id":"x","more":1e999})", "x"},
        {R"({"id":"\u0041\"b"})", "A\"b"},
        {R"({"id":"a","ID":"b"})", "b"},   // the last member named id counts
        {R"({"id":"a","id":null})", "a"},  // null leaves what came before
        {"null", ""},
        {"{}", ""},
        {R"({"id":null})", ""},
        {R"({"id":""})", ""},
        {R"({"idx":"a"})", ""},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {R"({"id":"a")", std::nullopt},  // cut off
        {R"({"id":"a",)", std::nullopt},
        {R"({"id":5})", std::nullopt},
        {R"({"id":true})", std::nullopt},
        {R"({"id":{}})", std::nullopt},
        {R"({"id":["a"]})", std::nullopt},
        {R"({"id":"a","Id":7})", std::nullopt},
        {R"("a")", std::nullopt},
        {R"(["a"])", std::nullopt},
        {"7", std::nullopt},
        {"true", std::nullopt},
        {"garbage", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(heartbeatId(c.body), c.id) << c.body;
    }
}

// Trailing text after the object is accepted, because only the first value is read.
TEST_F(PresenceTest, HeartbeatAddsTheWindowAndClearsTheGrace) {
    server.emptySince = t0;
    Reply reply = handleHeartbeat(server, post("/api/heartbeat", R"({"id":"w1"} trailing)"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "{\"ok\":true}\n");
    ASSERT_NE(reply.findHeader("Content-Type"), nullptr);
    EXPECT_EQ(*reply.findHeader("Content-Type"), "application/json");
    EXPECT_EQ(server.clients.count("w1"), 1u);
    EXPECT_TRUE(server.everSeen);
    EXPECT_FALSE(server.emptySince.has_value());
}

// None of these bodies names a window. An empty id is refused here even though heartbeatId returns
// an empty string for it rather than nullopt.
TEST_F(PresenceTest, BadHeartbeatsChangeNothing) {
    std::string filler(1024, 'x');
    const std::vector<std::string> bodies = {
        "",
        "null",
        "{}",
        R"({"id":""})",
        R"({"id":null})",
        R"({"id":12})",
        // The object itself is valid but does not end within the 1024 bytes read.
        R"({"id":"w1","pad":")" + filler + R"("})",
    };
    // emptySince is set beforehand so the test can show that a refused heartbeat leaves the grace
    // untouched.
    server.emptySince = t0;
    for (const auto& body : bodies) {
        Reply reply = handleHeartbeat(server, post("/api/heartbeat", body));
        EXPECT_EQ(reply.status, 400) << body;
        EXPECT_EQ(reply.body, "bad heartbeat\n") << body;
    }
    EXPECT_TRUE(server.clients.empty());
    EXPECT_FALSE(server.everSeen);
    EXPECT_EQ(server.emptySince, t0);
}

// The prefix up to the opening quote of the pad value is 18 bytes. Padding with heartbeatBodyLimit
// minus 20 x's puts the closing quote and brace on the last two bytes that are read.
TEST_F(PresenceTest, HeartbeatEndingExactlyAtTheLimitIsRead) {
    std::string body = R"({"id":"w1","pad":")";
    body += std::string(heartbeatBodyLimit - body.size() - 2, 'x') + "\"}";
    ASSERT_EQ(body.size(), heartbeatBodyLimit);
    EXPECT_EQ(handleHeartbeat(server, post("/api/heartbeat", body)).status, 200);
    // One byte more and the closing brace is beyond what is read.
    std::string longer = R"({"id":"w2","pad":")" + std::string(heartbeatBodyLimit - 18 - 1, 'x') + "\"}";
    ASSERT_EQ(longer.size(), heartbeatBodyLimit + 1);
    // With one more x the body is one byte over the limit, the closing brace is cut off, and the
    // body is refused as incomplete.
    EXPECT_EQ(handleHeartbeat(server, post("/api/heartbeat", longer)).status, 400);
}

// Refused cases cover a wrong, longer or shorter token, a missing bar, an empty token or body, a
// Host with another port, and a Host in capitals. Each gives 403, and the window stays listed, so
// no grace starts.
TEST_F(PresenceTest, ByeRefusalsLeaveTheWindowListed) {
    noteHeartbeat(server, "w1", t0);
    std::string oneOff = kToken;
    // Changing only the last character keeps the length the same, so the comparison has to look at
    // the content, not just the length.
    oneOff.back() = 'e';
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"127.0.0.1:47321", oneOff + "|w1"},
        {"127.0.0.1:47321", kToken + "0|w1"},
        {"127.0.0.1:47321", kToken.substr(1) + "|w1"},
        {"127.0.0.1:47321", kToken + "w1"},
        {"127.0.0.1:47321", "|w1"},
        {"127.0.0.1:47321", ""},
        {"127.0.0.1:47322", kToken + "|w1"},
        {"LOCALHOST:47321", kToken + "|w1"},
    };
    for (const auto& [host, body] : refused) {
        Reply reply = handleBye(server, post("/api/bye", body, host));
        EXPECT_EQ(reply.status, 403) << host << " " << body;
        EXPECT_EQ(reply.body, "forbidden\n");
    }
    EXPECT_EQ(server.clients.count("w1"), 1u);
    EXPECT_FALSE(server.emptySince.has_value());
}

// The token ends at the first bar, so the id is everything after it, "a|b", and the window named
// "a" is untouched. The localhost host name is accepted here.
TEST_F(PresenceTest, ByeRemovesTheWholeIdAfterTheFirstBar) {
    noteHeartbeat(server, "a|b", t0);
    noteHeartbeat(server, "a", t0);
    Reply reply = handleBye(server, post("/api/bye", kToken + "|a|b", "localhost:47321"));
    EXPECT_EQ(reply.status, 204);
    EXPECT_TRUE(reply.body.empty());
    EXPECT_EQ(server.clients.count("a|b"), 0u);
    EXPECT_EQ(server.clients.count("a"), 1u);
    EXPECT_FALSE(server.emptySince.has_value());  // a window is still open
}

// After 512 bytes the id is "w" followed by 478 x's, which names no listed window. The bye still
// gets 204, and "w" stays listed.
TEST_F(PresenceTest, OnlyTheFirst512BytesOfAByeCount) {
    noteHeartbeat(server, "w", t0);
    // The client id runs past the limit, so what is read names another window.
    std::string body = kToken + "|w" + std::string(600, 'x');
    EXPECT_EQ(handleBye(server, post("/api/bye", body)).status, 204);
    EXPECT_EQ(server.clients.count("w"), 1u);
}

TEST_F(PresenceTest, EveryByeThatLeavesTheListEmptyRestartsTheGrace) {
    // The base is taken from the real clock a minute ago, so the handler's own now later on is
    // sure to be later than every scripted time.
    const auto base = MonoClock::now() - std::chrono::minutes(1);
    noteHeartbeat(server, "w1", base);
    noteBye(server, "w1", base + seconds(10));
    EXPECT_EQ(server.emptySince, base + seconds(10));
    noteBye(server, "unknown", base + seconds(12));
    // A bye for an id that was never listed still leaves the list empty, so it moves the grace
    // start to its own time.
    EXPECT_EQ(server.emptySince, base + seconds(12));
    // Through the handler, with the real clock: the time moves forward again.
    EXPECT_EQ(handleBye(server, post("/api/bye", kToken + "|unknown")).status, 204);
    ASSERT_TRUE(server.emptySince.has_value());
    EXPECT_GT(*server.emptySince, base + seconds(12));
}

// The watcher's life as a script of events at given times.
struct Step {
    // Only heartbeat and bye use id, and only tick uses ends.
    enum Kind { heartbeat, bye, tick } kind;
    milliseconds time;
    std::string id;     // heartbeat and bye
    bool ends = false;  // tick: the process ends at this tick
};

Step hb(milliseconds t, std::string id) { return {Step::heartbeat, t, std::move(id)}; }
Step bye(milliseconds t, std::string id) { return {Step::bye, t, std::move(id)}; }
Step tick(milliseconds t, bool ends = false) { return {Step::tick, t, "", ends}; }
// The seconds are rounded to whole milliseconds, so s(160.001) gives 160001 ms.
milliseconds s(double secs) { return milliseconds(std::llround(secs * 1000)); }

// The stories fix the limits. A window is stale only when its last heartbeat is more than 150 s
// old. The process ends 5 s after the list became empty. With no heartbeat at all, it ends 120 s
// after started. For example, a heartbeat at 10 s survives the tick at 160 s, is dropped at 161 s,
// and the tick at 166 s ends the process.
TEST(Watcher, DecisionsOverTime) {
    struct Story {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Story> stories = {
        {"a heartbeat exactly 150 s old stays; the next tick drops it and starts the grace",
         {hb(s(10), "w"), tick(s(160)), tick(s(161)), tick(s(165)), tick(s(166), true)}},
        {"just over 150 s is stale", {hb(s(10), "w"), tick(s(160.001)), tick(s(165)), tick(s(165.001), true)}},
        {"after the last window's beacon the grace is 5 s",
         {hb(s(1), "w"), tick(s(2)), bye(s(20), "w"), tick(s(21)), tick(s(24.999)), tick(s(25), true)}},
        {"a heartbeat inside the grace keeps the process",
         {hb(s(1), "w"), bye(s(20), "w"), tick(s(21)), hb(s(23), "w2"), tick(s(25)), tick(s(60)), tick(s(173)),
          tick(s(173.5)), tick(s(178.5), true)}},
        {"a second beacon moves the grace",
         {hb(s(1), "w"), bye(s(10), "w"), bye(s(13), "gone"), tick(s(15)), tick(s(17.9)), tick(s(18), true)}},
        {"one of two windows leaving keeps the process",
         {hb(s(1), "a"), hb(s(2), "b"), bye(s(3), "a"), tick(s(10)), tick(s(100))}},
        {"no heartbeat at all: the first-heartbeat limit of 120 s", {tick(s(1)), tick(s(119.999)), tick(s(120), true)}},
        {"a beacon before any heartbeat does not start a grace",
         {bye(s(5), "w"), tick(s(6)), tick(s(11)), tick(s(119)), tick(s(120), true)}},
        {"a beacon before the first heartbeat, then a window",
         {bye(s(5), "w"), hb(s(100), "w"), tick(s(106)), tick(s(120)), tick(s(200))}},
        {"the first heartbeat comes late but before the limit",
         {tick(s(60)), hb(s(119), "w"), tick(s(120)), tick(s(269)), tick(s(270)), tick(s(274.999)),
          tick(s(275), true)}},
    };
    // Each story gets a fresh Server that starts at t0, and every tick's result is checked,
    // including each false one.
    for (const auto& story : stories) {
        Server server;
        server.started = t0;
        for (const auto& step : story.steps) {
            switch (step.kind) {
                case Step::heartbeat: noteHeartbeat(server, step.id, at(step.time)); break;
                case Step::bye: noteBye(server, step.id, at(step.time)); break;
                case Step::tick:
                    EXPECT_EQ(watchTick(server, at(step.time)), step.ends)
                        << story.name << ": tick at " << step.time.count() << " ms";
                    break;
            }
        }
    }
}

TEST(Watcher, StaleWindowsAreDroppedAndTheEmptyListNoted) {
    std::map<std::string, MonoClock::time_point> clients = {
        {"old", at(s(0))}, {"edge", at(s(10))}, {"fresh", at(s(100))}};
    std::optional<MonoClock::time_point> emptySince;
    // At 160 s only "old" is more than 150 s old. "edge" is exactly 150 s old and stays, and since
    // windows remain, no empty time is noted.
    EXPECT_FALSE(decideTick(clients, true, emptySince, t0, at(s(160))));
    EXPECT_EQ(clients.size(), 2u);
    EXPECT_EQ(clients.count("old"), 0u);
    EXPECT_FALSE(emptySince.has_value());
    // At 251 s both remaining windows are over 150 s old, so the list empties and its empty time
    // is 251 s. The result is still false because the grace has only just begun.
    EXPECT_FALSE(decideTick(clients, true, emptySince, t0, at(s(251))));
    EXPECT_TRUE(clients.empty());
    EXPECT_EQ(emptySince, at(s(251)));
}

// The real watcher thread ends the process with 0, but only once it holds the
// data lock, so a file write in progress is finished first.
TEST(WatcherDeathTest, EndsWithZeroOnceTheDataLockIsFree) {
    // The threadsafe style runs the child through a fresh start of the binary, which the child
    // needs because it starts a watcher thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string marker = ::testing::TempDir() + "presence_watcher_marker";
    std::remove(marker.c_str());
    // The seen flag and a minute-old empty time would end the process at once, but the main thread
    // holds server.mu. The marker is written while the lock is held, and only then is the lock
    // released. The exit with code 3 after 30 s would turn a watcher that never ends into a
    // failure.
    EXPECT_EXIT(
        {
            static Server server;
            server.everSeen = true;
            server.emptySince = MonoClock::now() - seconds(60);
            std::unique_lock<std::mutex> writing(server.mu);
            startWatcher(server);
            // Stands for a save in progress; its end must still happen.
            std::this_thread::sleep_for(milliseconds(1500));
            std::ofstream(marker) << "written";
            writing.unlock();
            std::this_thread::sleep_for(seconds(30));
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    std::ifstream in(marker);
    std::string text;
    in >> text;
    // The marker holds its text, so the write made under the lock finished before the child
    // exited.
    EXPECT_EQ(text, "written");
    std::remove(marker.c_str());
}

}  // namespace
