// Hostile and clumsy clients against the real program: stalled and dripping
// connections, oversized headers, pipelining, and requests that name the
// wrong host or carry the wrong token.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "../server/live_server.h"
#include "../server/malformed_requests.h"
#include "port_holder.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The URL line of a server started with --no-open. Child::firstLine gives up
// after a short silence, which a loaded machine easily exceeds, so ask again
// until the line comes or the program has ended.
std::string urlLine(cli::Child& child) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string line;
    while ((line = child.firstLine(std::chrono::seconds(1))).empty() && std::chrono::steady_clock::now() < end) {
        if (child.waitExit(std::chrono::milliseconds(0))) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return line;
}

// Room for a few hundred sockets on both ends; the server inherits the limit.
void raiseFileLimit() {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
    const rlim_t want = 4096;
    if (lim.rlim_cur < want) {
        lim.rlim_cur = lim.rlim_max == RLIM_INFINITY || lim.rlim_max > want ? want : lim.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }
}

// Reads one HTTP reply from the front of raw bytes; HEAD replies have no body.
struct Parsed {
    int status = 0;
    std::string headers;
    std::string body;
};
std::vector<Parsed> splitReplies(std::string raw, const std::vector<bool>& isHead) {
    std::vector<Parsed> out;
    for (bool head : isHead) {
        const auto end = raw.find("\r\n\r\n");
        if (end == std::string::npos) break;
        Parsed p;
        p.status = statusOf(raw);
        p.headers = raw.substr(0, end + 2);
        std::smatch m;
        std::size_t length = 0;
        if (std::regex_search(p.headers, m, std::regex("\r\nContent-Length: (\\d+)\r\n", std::regex::icase)))
            length = std::stoul(m[1]);
        if (head) length = 0;
        p.body = raw.substr(end + 4, length);
        raw.erase(0, end + 4 + length);
        out.push_back(std::move(p));
    }
    return out;
}

class Hostile : public ::testing::Test {
protected:
    void SetUp() override {
        raiseFileLimit();
        if (!holder_.usable()) GTEST_SKIP() << "a running instance answers on port 47321";
        fs::create_directories(home_);
        child_ = std::make_unique<cli::Child>(
            std::vector<std::string>{"--no-open", "--stay"},
            std::map<std::string, std::string>{{"XDG_CONFIG_HOME", home_.string()}, {"HOME", home_.string()}});
        const std::string url = urlLine(*child_);
        if (url.empty() && child_->waitExit(5s) == 0) GTEST_SKIP() << "handed over to another instance";
        std::smatch m;
        ASSERT_TRUE(std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)")))
            << "out: " << child_->outText() << " err: " << child_->errText();
        port_ = std::stoi(m[1]);
        host_ = "127.0.0.1:" + std::to_string(port_);
        const std::string page = exchange("GET / HTTP/1.1\r\nHost: " + host_ + "\r\nConnection: close\r\n\r\n");
        std::smatch t;
        ASSERT_TRUE(std::regex_search(page, t, std::regex(R"re(TOKEN = "([0-9a-f]{32})")re")));
        token_ = t[1];
    }
    void TearDown() override {
        child_.reset();
        std::error_code ec;
        fs::remove_all(home_, ec);
    }

    // Sends bytes on a new connection and reads until the server closes it.
    std::string exchange(const std::string& bytes) {
        RawClient client(port_);
        client.send(bytes);
        return client.receive(5000ms);
    }
    std::string guarded(const std::string& method, const std::string& target, const std::string& body = {},
                        const std::string& extra = {}) const {
        return method + " " + target + " HTTP/1.1\r\nHost: " + host_ + "\r\nX-TS-Token: " + token_ +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
    }
    std::string closing(const std::string& method, const std::string& target, const std::string& body = {}) const {
        return guarded(method, target, body, "Connection: close\r\n");
    }
    std::set<std::string> dataFiles() const {
        std::set<std::string> out;
        const fs::path dir = home_ / "Tillsheet";
        for (const auto& entry : fs::directory_iterator(dir)) out.insert(entry.path().filename().string());
        return out;
    }

    cli::SilentPortHolder holder_;
    fs::path home_ = fs::temp_directory_path() / ("tillsheet-hostile-" + randomHex(6));
    std::unique_ptr<cli::Child> child_;
    int port_ = 0;
    std::string host_, token_;
};

// A socket the server has closed reads as end of file (or a reset).
bool closedByServer(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char buf[512];
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendAll(int fd, const std::string& bytes) { (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

}  // namespace

TEST_F(Hostile, StalledClientsDoNotHoldUpOthersAndUnfinishedHeadersAreCutAfterTenSeconds) {
    // 100 connections whose header never ends: half stop after a few bytes,
    // half keep dripping a byte every half second. 100 more stop mid-body.
    std::vector<int> stalledHeaders, drippers, stalledBodies;
    const auto started = Clock::now();
    for (int i = 0; i < 100; ++i) {
        const int fd = connectTo(port_);
        ASSERT_GE(fd, 0);
        sendAll(fd, "GET /api/state HTTP/1.1\r\nHost: " + host_ + "\r\nX-Pad: ");
        (i % 2 ? drippers : stalledHeaders).push_back(fd);
    }
    for (int i = 0; i < 100; ++i) {
        const int fd = connectTo(port_);
        ASSERT_GE(fd, 0);
        sendAll(fd, "PUT /api/draft HTTP/1.1\r\nHost: " + host_ + "\r\nX-TS-Token: " + token_ +
                        "\r\nContent-Length: 1000\r\n\r\n{\"stalled\":");
        stalledBodies.push_back(fd);
    }
    std::atomic<bool> dripping{true};
    std::thread dripper([&] {
        while (dripping) {
            for (int fd : drippers) sendAll(fd, "a");
            std::this_thread::sleep_for(500ms);
        }
    });

    // Ordinary requests are answered meanwhile, both kinds of handler.
    const std::string saved = exchange(closing("POST", "/api/counts", "{\"ts\":1}"));
    EXPECT_EQ(statusOf(saved), 200) << saved;
    EXPECT_EQ(statusOf(exchange(closing("POST", "/api/heartbeat", "{\"id\":\"w\"}"))), 200);
    const std::string state = exchange(closing("GET", "/api/state"));
    EXPECT_EQ(statusOf(state), 200);
    EXPECT_NE(bodyOf(state).find("\"counts\":[{"), std::string::npos) << state;

    // No header section is cut before its ten seconds have passed ...
    std::this_thread::sleep_until(started + 5s);
    int cutEarly = 0;
    for (int fd : stalledHeaders) cutEarly += closedByServer(fd);
    for (int fd : drippers) cutEarly += closedByServer(fd);
    EXPECT_EQ(cutEarly, 0);

    // ... and every one is cut soon after, dripping or not.
    std::set<int> open(stalledHeaders.begin(), stalledHeaders.end());
    open.insert(drippers.begin(), drippers.end());
    while (!open.empty() && Clock::now() < started + 25s) {
        std::erase_if(open, [](int fd) { return closedByServer(fd); });
        std::this_thread::sleep_for(100ms);
    }
    const auto cutAt = Clock::now() - started;
    dripping = false;
    dripper.join();
    EXPECT_TRUE(open.empty()) << open.size() << " unfinished header sections still open";
    EXPECT_GE(cutAt, 9s);

    // Still answering; the stalled draft bodies never reached the handler.
    EXPECT_EQ(statusOf(exchange(closing("GET", "/api/state"))), 200);
    EXPECT_EQ(dataFiles().count("draft.json"), 0u);
    for (auto* list : {&stalledHeaders, &drippers, &stalledBodies})
        for (int fd : *list) ::close(fd);
}

TEST_F(Hostile, OversizedHeadersAreRefused) {
    // 64 KiB of header is the limit; a little under it is served.
    const std::string near(60 * 1024, 'n');
    const std::string under =
        exchange("GET /api/hello HTTP/1.1\r\nHost: " + host_ + "\r\nX-Pad: " + near + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(statusOf(under), 200) << under.substr(0, 200);

    const std::string over(70 * 1024, 'o');
    RawClient client(port_);
    client.send("GET /api/hello HTTP/1.1\r\nHost: " + host_ + "\r\nX-Pad: " + over + "\r\n\r\n");
    const std::string refused = client.receive(5000ms);
    EXPECT_EQ(statusOf(refused), 431) << refused.substr(0, 200);
    EXPECT_TRUE(client.closedByPeer());

    // Many small header lines add up the same way.
    std::string many;
    for (int i = 0; i < 3000; ++i) many += "X-H" + std::to_string(i) + ": " + std::string(20, 'v') + "\r\n";
    EXPECT_EQ(statusOf(exchange("GET /api/hello HTTP/1.1\r\nHost: " + host_ + "\r\n" + many + "\r\n")), 431);
}

TEST_F(Hostile, PipelinedRequestsAreAnsweredInOrder) {
    // One write carries them all; handlers that run off the I/O thread and
    // those that run on it alternate, and each sees the one before it done.
    const std::string batch = guarded("GET", "/api/hello") + guarded("PUT", "/api/draft", "{\"n\":1}") +
                              guarded("POST", "/api/heartbeat", "{\"id\":\"p\"}") + guarded("GET", "/nowhere") +
                              guarded("POST", "/api/counts", "{\"ts\":7}") + guarded("PUT", "/api/draft", "{\"n\":2}") +
                              guarded("HEAD", "/api/hello") + guarded("GET", "/api/state") +
                              closing("DELETE", "/api/counts?id=none");
    const std::string raw = exchange(batch);
    const auto replies = splitReplies(raw, {false, false, false, false, false, false, true, false, false});
    ASSERT_EQ(replies.size(), 9u) << raw;
    const std::vector<int> statuses{200, 200, 200, 404, 200, 200, 200, 200, 200};
    for (std::size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(replies[i].status, statuses[i]) << i << raw;
    EXPECT_EQ(replies[1].body, "{\"ok\":true}\n");
    EXPECT_EQ(replies[3].body, "404 page not found\n");
    std::smatch id;
    ASSERT_TRUE(std::regex_match(replies[4].body, id, std::regex(R"re(\{"id":"([0-9a-f]{16})"\}\n)re")));
    EXPECT_EQ(replies[6].body, "");
    const std::string& state = replies[7].body;
    EXPECT_NE(state.find("\"draft\":{\"n\":2}"), std::string::npos) << state;
    EXPECT_NE(state.find("\"id\":\"" + id[1].str() + "\""), std::string::npos) << state;
    EXPECT_EQ(replies[8].body, "{\"ok\":true}\n");
}

TEST_F(Hostile, WrongHostOrTokenNeverReachesAHandler) {
    const std::string portText = std::to_string(port_);
    struct Credentials {
        std::string host, token;
    };
    const std::vector<Credentials> wrong{
        {host_, ""},
        {host_, std::string(token_.size(), '0')},
        // HTTP drops blanks around a header value, so the blank goes inside.
        {host_, token_.substr(0, 16) + " " + token_.substr(16)},
        {host_, token_.substr(1)},
        {host_,
         [&] {
             std::string upper = token_;
             for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return upper;
         }()},
        {"127.0.0.1:47321", token_},
        {"127.0.0.1", token_},
        {"LOCALHOST:" + portText, token_},
        {"[::1]:" + portText, token_},
        {"127.0.0.1:0" + portText, token_},
        {"evil.example:" + portText, token_},
    };
    struct Call {
        std::string method, target, body;
    };
    const std::vector<Call> calls{
        {"PUT", "/api/settings", "{\"s\":1}"},        {"PUT", "/api/draft", "{\"d\":1}"},
        {"POST", "/api/counts", "{\"ts\":1}"},        {"DELETE", "/api/counts?id=x", ""},
        {"POST", "/api/heartbeat", "{\"id\":\"w\"}"}, {"GET", "/api/state", ""},
    };
    for (const Credentials& c : wrong) {
        for (const Call& call : calls) {
            SCOPED_TRACE(call.method + " " + call.target + " host=" + c.host + " token=" + c.token);
            std::string req = call.method + " " + call.target + " HTTP/1.1\r\nHost: " + c.host + "\r\n";
            if (!c.token.empty()) req += "X-TS-Token: " + c.token + "\r\n";
            req += "Content-Length: " + std::to_string(call.body.size()) + "\r\nConnection: close\r\n\r\n" + call.body;
            const std::string raw = exchange(req);
            EXPECT_EQ(statusOf(raw), 403);
            EXPECT_EQ(bodyOf(raw), "forbidden\n");
            EXPECT_EQ(raw.find("Cache-Control"), std::string::npos);
        }
    }
    // An absolute target names the host that counts, whatever the Host header says.
    const std::string absolute =
        exchange("PUT http://evil.example:" + portText + "/api/settings HTTP/1.1\r\nHost: " + host_ +
                 "\r\nX-TS-Token: " + token_ + "\r\nContent-Length: 7\r\nConnection: close\r\n\r\n{\"s\":1}");
    EXPECT_EQ(statusOf(absolute), 403);
    // A farewell with the wrong token is refused too.
    const std::string farewell = std::string(token_.size(), '0') + "|w";
    EXPECT_EQ(statusOf(exchange("POST /api/bye HTTP/1.1\r\nHost: " + host_ + "\r\nContent-Length: " +
                                std::to_string(farewell.size()) + "\r\nConnection: close\r\n\r\n" + farewell)),
              403);

    // Nothing was written, and the store is as it was at start.
    EXPECT_TRUE(dataFiles().empty());
    const std::string state = exchange(closing("GET", "/api/state"));
    EXPECT_EQ(statusOf(state), 200);
    EXPECT_EQ(bodyOf(state).rfind("{\"counts\":null,\"dataFile\":", 0), 0u) << state;
    EXPECT_EQ(bodyOf(state).find("\"settings\""), std::string::npos);
    EXPECT_EQ(bodyOf(state).find("\"draft\""), std::string::npos);
}

TEST_F(Hostile, MalformedRequestsNeverEndTheProgram) {
    // Any web page can make the browser send most of these (an image pointing
    // at /%zz), so each must leave the program running and serving.
    for (const auto& c : malformedRequests()) {
        SCOPED_TRACE(c.name);
        const std::string raw = exchange(withHost(c.bytes, host_));
        EXPECT_EQ(statusOf(raw), c.status) << raw;
        ASSERT_FALSE(child_->waitExit(50ms)) << "the program ended; err: " << child_->errText();
        EXPECT_EQ(bodyOf(exchange("GET /api/hello HTTP/1.1\r\nHost: " + host_ + "\r\nConnection: close\r\n\r\n")),
                  "tillsheet/1");
    }
    EXPECT_TRUE(dataFiles().empty());
}
