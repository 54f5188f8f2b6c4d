// Killing the real program at random moments while clients save counts and
// drafts. After every kill: data.json loads as a store and holds every record
// whose addition was answered with an id, none whose deletion was answered, and
// draft.json is the last answered draft or the one in flight. And killing it
// while it restores: data.json is then whole, the old document or the restored
// one. Twenty rounds by default; TILLSHEET_KILL_ROUNDS asks for more.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "../server/live_server.h"
#include "json.h"
#include "port_holder.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct TempHome {
    fs::path path = fs::temp_directory_path() / ("tillsheet-kill-" + randomHex(6));
    TempHome() { fs::create_directories(path); }
    ~TempHome() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

struct Answer {
    int status = 0;
    std::string body;
};

// One request on its own connection; status 0 when the server was gone.
Answer call(int port, const std::string& token, const std::string& method, const std::string& target,
            const std::string& body = {}) {
    RawClient client(port);
    if (!client.connected()) return {};
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nX-TS-Token: " + token + "\r\nConnection: close\r\n";
    if (!body.empty() || method == "PUT" || method == "POST")
        req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    if (!client.send(req)) return {};
    const std::string raw = client.receive(5000ms);
    if (!client.closedByPeer()) return {};  // cut off mid-reply counts as no answer
    const std::string payload = bodyOf(raw);
    // Only a reply that arrived whole counts as answered.
    auto length = raw.find("Content-Length: ");
    if (length == std::string::npos || std::stoul(raw.substr(length + 16)) != payload.size()) return {};
    return {statusOf(raw), payload};
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int roundsWanted() {
    if (const char* env = std::getenv("TILLSHEET_KILL_ROUNDS")) {
        const int n = std::atoi(env);
        if (n > 0) return n;
    }
    return 20;
}

// What the clients were told, and so what must hold after a kill.
struct Ledger {
    std::mutex m;
    std::set<std::string> mustHave;     // addition answered with this id
    std::set<std::string> deletable;    // answered, not yet picked for deletion
    std::set<std::string> mustNotHave;  // deletion answered
    long lastDraft = 0;                 // highest draft number answered
};

}  // namespace

TEST(KillTest, AnsweredSavesSurviveSigkillAtAnyMoment) {
    cli::SilentPortHolder holder;
    if (!holder.usable()) GTEST_SKIP() << "a running instance answers on port 47321";
    const int rounds = roundsWanted();
    const unsigned seed = std::random_device{}();
    std::cout << "kill rounds: " << rounds << ", seed " << seed << std::endl;
    std::mt19937 rng(seed);

    TempHome home;
    const fs::path dataDir = home.path / "Tillsheet";
    const std::map<std::string, std::string> env{{"XDG_CONFIG_HOME", home.path.string()}, {"HOME", home.path.string()}};
    Ledger ledger;
    int killsDuringWrites = 0, handOvers = 0;
    std::atomic<long> answeredAdds{0};

    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
        cli::Child child({"--no-open", "--stay"}, env);
        const std::string url = child.urlLine();
        if (url.empty() && child.waitExit(5s) == 0 && handOvers < 20) {
            // Another program's instance took the fixed port and this one handed
            // over to it; nothing of ours ran, so the round starts again.
            ++handOvers;
            --round;
            continue;
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)")))
            << "out: " << child.outText() << " err: " << child.errText();
        const int port = std::stoi(m[1]);
        RawClient pageClient(port);
        pageClient.send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n");
        std::smatch t;
        const std::string page = pageClient.receive(5000ms);
        ASSERT_TRUE(std::regex_search(page, t, std::regex(R"re(TOKEN = "([0-9a-f]{32})")re")));
        const std::string token = t[1];

        std::atomic<bool> stop{false};
        std::vector<std::thread> clients;
        const unsigned clientSeed = rng();
        for (int k = 0; k < 3; ++k) {
            clients.emplace_back([&, k] {
                std::mt19937 r(clientSeed + k);
                for (int i = 0; !stop; ++i) {
                    // Records of a few hundred bytes to a few kilobytes, so saves take a while.
                    const std::string pad(r() % 3000, static_cast<char>('a' + r() % 26));
                    const Answer a = call(port, token, "POST", "/api/counts",
                                          "{\"ts\":" + std::to_string(i) + ",\"client\":" + std::to_string(k) +
                                              ",\"note\":\"" + pad + "\"}");
                    if (a.status != 200) continue;
                    std::smatch idm;
                    static const std::regex idForm(R"re(\{"id":"([0-9a-f]{16})"\}\n)re");
                    if (!std::regex_match(a.body, idm, idForm)) continue;
                    ++answeredAdds;
                    std::lock_guard<std::mutex> lock(ledger.m);
                    ledger.mustHave.insert(idm[1]);
                    ledger.deletable.insert(idm[1]);
                }
            });
        }
        clients.emplace_back([&] {
            std::mt19937 r(clientSeed + 100);
            for (long n = ledger.lastDraft + 1; !stop; ++n) {
                const std::string pad(r() % 20000, 'd');
                const Answer a =
                    call(port, token, "PUT", "/api/draft", "{\"n\":" + std::to_string(n) + ",\"pad\":\"" + pad + "\"}");
                if (a.status != 200) break;  // a later number must not be answered before this one
                std::lock_guard<std::mutex> lock(ledger.m);
                ledger.lastDraft = n;
            }
        });
        clients.emplace_back([&] {
            std::mt19937 r(clientSeed + 200);
            while (!stop) {
                std::string victim;
                {
                    std::lock_guard<std::mutex> lock(ledger.m);
                    if (ledger.deletable.size() < 4) {
                        if (stop) break;
                    } else {
                        auto it = ledger.deletable.begin();
                        std::advance(it, r() % ledger.deletable.size());
                        victim = *it;
                        // Until its deletion is answered, the record may or may not be there.
                        ledger.deletable.erase(it);
                        ledger.mustHave.erase(victim);
                    }
                }
                if (victim.empty()) {
                    std::this_thread::sleep_for(5ms);
                    continue;
                }
                const Answer a = call(port, token, "DELETE", "/api/counts?id=" + victim);
                if (a.status == 200) {
                    std::lock_guard<std::mutex> lock(ledger.m);
                    ledger.mustNotHave.insert(victim);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(r() % 20));
            }
        });

        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 600));
        ::kill(child.pid(), SIGKILL);
        stop = true;
        for (auto& c : clients) c.join();
        ASSERT_EQ(child.waitExit(10s), 128 + SIGKILL);

        // The data folder after the kill: nothing set aside, and what the
        // clients were told is on disk.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dataDir)) names.insert(entry.path().filename().string());
        for (const std::string& name : names)
            EXPECT_TRUE(name == "data.json" || name == "draft.json" || name == "data.json.tmp" ||
                        name == "draft.json.tmp" || name == "backups")
                << name;
        if (names.count("data.json.tmp") || names.count("draft.json.tmp")) ++killsDuringWrites;

        if (names.count("data.json")) {
            const std::string file = readFile(dataDir / "data.json");
            ASSERT_TRUE(json::isValid(file)) << "data.json unreadable after the kill: " << file.substr(0, 200);
        }
        Server stored;
        stored.dataFile = (dataDir / "data.json").string();
        ASSERT_FALSE(load(stored));
        std::set<std::string> ids;
        for (const StoredPtr& record : *stored.data.counts) {
            ASSERT_TRUE(record->id) << record->laidOut;
            ids.insert(*record->id);
        }
        {
            std::lock_guard<std::mutex> lock(ledger.m);
            for (const std::string& id : ledger.mustHave) ASSERT_TRUE(ids.count(id)) << "lost answered record " << id;
            for (const std::string& id : ledger.mustNotHave)
                ASSERT_FALSE(ids.count(id)) << "deleted record back " << id;

            if (ledger.lastDraft > 0 || names.count("draft.json")) {
                const std::string draft = readFile(dataDir / "draft.json");
                ASSERT_TRUE(json::isValid(draft)) << draft.substr(0, 200);
                std::smatch dm;
                ASSERT_TRUE(std::regex_search(draft, dm, std::regex(R"(^\{"n":(\d+),)")));
                const long n = std::stol(dm[1]);
                EXPECT_TRUE(n == ledger.lastDraft || n == ledger.lastDraft + 1)
                    << "draft " << n << " after answered draft " << ledger.lastDraft;
                ledger.lastDraft = n;  // the one in flight may have landed
            }
        }

        // Far below the store's bound of 20000 records, so none is dropped as the oldest.
        if (stored.data.counts->size() > 15000) {
            fs::remove_all(dataDir);
            std::lock_guard<std::mutex> lock(ledger.m);
            ledger.mustHave.clear();
            ledger.deletable.clear();
            ledger.mustNotHave.clear();
            ledger.lastDraft = 0;
        }
    }
    std::cout << "answered additions: " << answeredAdds << ", kills with a write under way: " << killsDuringWrites
              << " of " << rounds << std::endl;
}

namespace {

// The port and page token of a server started with --no-open; port 0 when it
// handed over to another instance instead.
struct Serving {
    int port = 0;
    std::string token;
};

Serving serving(cli::Child& child) {
    const std::string url = child.urlLine();
    std::smatch m;
    if (!std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)"))) return {};
    Serving s;
    s.port = std::stoi(m[1]);
    RawClient pageClient(s.port);
    pageClient.send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port) + "\r\nConnection: close\r\n\r\n");
    std::smatch t;
    const std::string page = pageClient.receive(5000ms);
    if (!std::regex_search(page, t, std::regex(R"re(TOKEN = "([0-9a-f]{32})")re"))) return {};
    s.token = t[1];
    return s;
}

// A data.json of `records` records of about half a kilobyte, marked with `tag`.
std::string storeDocument(const std::string& tag, int records) {
    std::string doc = "{\n  \"settings\": {\"centerName\": \"" + tag + "\"},\n  \"counts\": [";
    for (int i = 0; i < records; ++i) {
        if (i > 0) doc += ",";
        doc += "\n    {\"id\": \"" + tag + std::to_string(i) + "\", \"ts\": " + std::to_string(i) + ", \"note\": \"" +
               std::string(480, static_cast<char>('a' + i % 26)) + "\"}";
    }
    return doc + "\n  ]\n}";
}

}  // namespace

TEST(KillTest, ARestoreKilledAtAnyMomentLeavesTheOldOrTheRestoredDataJsonWhole) {
    cli::SilentPortHolder holder;
    if (!holder.usable()) GTEST_SKIP() << "a running instance answers on port 47321";
    const int rounds = roundsWanted();
    const unsigned seed = std::random_device{}();
    std::cout << "restore kill rounds: " << rounds << ", seed " << seed << std::endl;
    std::mt19937 rng(seed);

    TempHome home;
    const fs::path dataDir = home.path / "Tillsheet";
    const std::map<std::string, std::string> env{{"XDG_CONFIG_HOME", home.path.string()}, {"HOME", home.path.string()}};
    // Documents of a few megabytes, so that each restore's writes take a while.
    const std::vector<std::string> docs = {storeDocument("a", 4000), storeDocument("b", 5000)};
    fs::create_directories(dataDir);
    {
        std::ofstream out(dataDir / "data.json", std::ios::binary);
        out << docs[0];
    }
    auto whichDoc = [&](const std::string& bytes) {
        for (std::size_t i = 0; i < docs.size(); ++i)
            if (bytes == docs[i]) return static_cast<int>(i);
        return -1;
    };

    int answered = 0, killsDuringWrites = 0;
    int lastAnswered = 0;  // data.json holds docs[0] to begin with
    for (int round = 0, handOvers = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
        cli::Child child({"--no-open", "--stay"}, env);
        const Serving s = serving(child);
        if (s.port == 0 && child.waitExit(5s) == 0 && handOvers < 20) {
            ++handOvers;
            --round;
            continue;
        }
        ASSERT_NE(s.port, 0) << "err: " << child.errText();

        std::atomic<bool> stop{false};
        std::atomic<int> inFlight{-1};
        std::thread client([&] {
            for (int k = 1 - lastAnswered; !stop; k = 1 - k) {
                inFlight = k;
                const Answer a = call(s.port, s.token, "POST", "/api/restore", docs[k]);
                if (a.status != 200) break;  // the server is gone
                ++answered;
                lastAnswered = k;
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 800));
        ::kill(child.pid(), SIGKILL);
        stop = true;
        client.join();
        ASSERT_EQ(child.waitExit(10s), 128 + SIGKILL);

        // data.json is one document whole: the last answered restore's, or the
        // one under way when the process died.
        const int now = whichDoc(readFile(dataDir / "data.json"));
        ASSERT_NE(now, -1) << "data.json is neither document whole";
        EXPECT_TRUE(now == lastAnswered || now == inFlight) << now;
        lastAnswered = now;
        Server stored;
        stored.dataFile = (dataDir / "data.json").string();
        ASSERT_FALSE(load(stored));
        EXPECT_EQ(stored.data.counts->size(), now == 0 ? 4000u : 5000u);

        // Every copy kept beside it is whole too; removed here only to spare the disk.
        for (const auto& entry : fs::directory_iterator(dataDir)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".tmp")) ++killsDuringWrites;
            if (!name.starts_with("data.json.before-restore-")) continue;
            if (!name.ends_with(".tmp")) {
                EXPECT_NE(whichDoc(readFile(entry.path())), -1) << name;
            }
            fs::remove(entry.path());
        }
    }
    std::cout << "answered restores: " << answered << ", temporary files left by kills: " << killsDuringWrites
              << std::endl;
}
