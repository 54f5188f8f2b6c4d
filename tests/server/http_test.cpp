// The guard, the router's own replies, body limits and the HTTP session, on a
// real server over loopback where the wire matters.
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "guard.h"
#include "http.h"
#include "json.h"
#include "live_server.h"
#include "malformed_requests.h"
#include "page.h"
#include "pages.h"

namespace {

// Builds the raw bytes of one HTTP/1.1 request so a test controls exactly what goes on the wire;
// extraHeaders must already end each of its lines with CRLF.
std::string request(const std::string& method, const std::string& path, const std::string& host,
                    const std::string& extraHeaders = "", const std::string& body = "") {
    std::string r = method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + extraHeaders;
    // A Content-Length is added for any body and also for every PUT and POST, so request("PUT", p,
    // h) sends "Content-Length: 0"; a bodiless GET or HEAD sends none.
    if (!body.empty() || method == "PUT" || method == "POST")
        r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // The blank line ends the head and the body follows unchanged, never chunked.
    return r + "\r\n" + body;
}

// A JSON object of exactly n bytes.
std::string objectOfSize(std::size_t n) { return "{\"pad\":\"" + std::string(n - 10, 'x') + "\"}"; }

}  // namespace

TEST(Guard, HostAndTokenMatrix) {
    Server server;
    server.port = 50123;
    server.token = "0123456789abcdef0123456789abcdef";
    int calls = 0;
    // The handler counts its calls, so a guard refusal can be told apart from a handler that ran
    // and then failed.
    Handler guarded = auth([&](Server&, const Request&) {
        ++calls;
        Reply reply;
        errorReply(reply, "bad record", 400);  // the handler's own errors keep the guard's header
        return reply;
    });
    struct Case {
        std::string host, tokenHeader, token;
        bool passes;
    } cases[] = {
        {"127.0.0.1:50123", "X-TS-Token", server.token, true},
        {"localhost:50123", "x-ts-token", server.token, true},
        {"LOCALHOST:50123", "X-TS-Token", server.token, false},
        {"127.0.0.1", "X-TS-Token", server.token, false},
        {"127.0.0.1:050123", "X-TS-Token", server.token, false},
        {"[::1]:50123", "X-TS-Token", server.token, false},
        {"127.0.0.1:47321", "X-TS-Token", server.token, false},
        {"127.0.0.1:50123", "X-TS-Token", "0123456789ABCDEF0123456789ABCDEF", false},
        {"127.0.0.1:50123", "X-TS-Token", server.token + " ", false},
        {"127.0.0.1:50123", "X-TS-Token", server.token.substr(0, 31) + "0", false},
        {"127.0.0.1:50123", "X-Other", server.token, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host + " / " + c.tokenHeader + ": " + c.token);
        Request request;
        request.host = c.host;
        request.headers = {{c.tokenHeader, c.token}};
        // Calls are counted before each case, so the difference shows whether this case reached
        // the handler.
        const int before = calls;
        Reply reply = guarded(server, request);
        EXPECT_EQ(calls - before, c.passes ? 1 : 0);
        if (c.passes) {
            // A passing case returns the handler's own 400 with a Cache-Control header, so the
            // guard adds that header to whatever the handler returns.
            EXPECT_EQ(reply.status, 400);
            ASSERT_NE(reply.findHeader("Cache-Control"), nullptr);
        } else {
            // A refusal is the guard's own 403 with body "forbidden\n" and no Cache-Control, and
            // nothing of the handler's reply.
            EXPECT_EQ(reply.status, 403);
            EXPECT_EQ(reply.body, "forbidden\n");
            EXPECT_EQ(reply.findHeader("Cache-Control"), nullptr);
        }
    }
}

// With two token headers only the first is compared: "bb" fails even though the second header,
// "aa", matches.
TEST(Guard, FirstTokenHeaderCounts) {
    Server server;
    server.port = 1;
    server.token = "aa";
    Handler guarded = auth([](Server&, const Request&) { return Reply{}; });
    Request request;
    request.host = "127.0.0.1:1";
    request.headers = {{"X-TS-Token", "bb"}, {"X-TS-Token", "aa"}};
    EXPECT_EQ(guarded(server, request).status, 403);
}

// readObject either hands on the trimmed body or fills the reply with a plain-text refusal. The
// cases cover trimming, the exact size limit, bodies that are not an object, and a second value or
// trailing text after the object.
TEST(ReadObject, BodiesAndLimits) {
    struct Case {
        std::string body;
        bool tooLong;
        int status;  // 0: accepted
        std::string handedOn;
    } cases[] = {
        {" \n{\"a\":1}\r\n\t", false, 0, "{\"a\":1}"},
        {"\xC2\xA0{}\xE3\x80\x80", false, 0, "{}"},  // Unicode blanks are trimmed too
        {objectOfSize(65536), false, 0, objectOfSize(65536)},
        {"", false, 400, ""},
        {"   ", false, 400, ""},
        {"[1]", false, 400, ""},
        {"\"text\"", false, 400, ""},
        {"{} x", false, 400, ""},
        {"{}{}", false, 400, ""},
        {"{\"a\":", false, 400, ""},
        {"{\"a\":1}", true, 413, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 40));
        Request request;
        request.body = c.body;
        // bodyTooLong stands for a body that was cut off while it was read; it gives 413 even when
        // the text present is a short valid object.
        request.bodyTooLong = c.tooLong;
        Reply reply;
        // The limit is 65536, so objectOfSize(65536) sits exactly on it and passes: 8 bytes of
        // prefix, 65526 'x' and 2 closing bytes.
        auto got = readObject(reply, request, 65536);
        if (c.status == 0) {
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, c.handedOn);
        } else {
            EXPECT_FALSE(got);
            EXPECT_EQ(reply.status, c.status);
            EXPECT_EQ(reply.body, c.status == 413 ? "too large\n" : "expected a JSON object\n");
            // Both kinds of refusal carry the same plain-text type and nosniff headers.
            EXPECT_EQ(*reply.findHeader("Content-Type"), "text/plain; charset=utf-8");
            EXPECT_EQ(*reply.findHeader("X-Content-Type-Options"), "nosniff");
        }
    }
}

TEST(ReadObject, NestingDeeperThanAStoredValueMayBe) {
    auto deep = [](int levels, std::string_view tail = "}") {
        // deep(levels) opens one object and then levels-1 arrays, so the whole text nests exactly
        // levels deep: deep(3) is {"a":[[]]}. An empty tail drops the closing brace and leaves the
        // text incomplete.
        const auto n = static_cast<std::size_t>(levels - 1);
        return "{\"a\":" + std::string(n, '[') + std::string(n, ']') + std::string(tail);
    };
    struct Case {
        std::string body;
        std::string refusal;  // empty: accepted
    } cases[] = {
        {deep(storedDepth), ""},
        {deep(storedDepth + 1), "too deeply nested\n"},
        {deep(json::maxDepth), "too deeply nested\n"},
        {deep(storedDepth + 1, ""), "expected a JSON object\n"},  // cut off as well
        {deep(json::maxDepth + 1), "expected a JSON object\n"},   // past what any reader takes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.size());
        Request request;
        request.body = c.body;
        Reply reply;
        auto got = readObject(reply, request, 65536);
        // Bodies nested up to storedDepth are accepted. Deeper bodies, up to json::maxDepth, get
        // the specific refusal, while truncated or still deeper texts get the generic one.
        EXPECT_EQ(got.has_value(), c.refusal.empty());
        if (c.refusal.empty()) continue;
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.body, c.refusal);
        // These refusals leave reply.close false, so the connection is not ended for them.
        EXPECT_FALSE(reply.close);
    }
}

TEST(Page, HoldsThePlaceholderOnceAndServesTheToken) {
    const std::string text(pageText);
    // The placeholder must occur exactly once: a second search that starts just after the first
    // hit has to find nothing.
    const auto first = text.find("__TS_TOKEN__");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("__TS_TOKEN__", first + 1), std::string::npos);

    Server server;
    server.port = 4000;
    server.token = "feedfacefeedfacefeedfacefeedface";
    Request request;
    request.host = "localhost:4000";
    // With a host matching the port, the page comes back with the token in place of the
    // placeholder, and the headers below must be present.
    Reply reply = handleIndex(server, request);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body.find("__TS_TOKEN__"), std::string::npos);
    EXPECT_NE(reply.body.find(server.token), std::string::npos);
    EXPECT_EQ(*reply.findHeader("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(*reply.findHeader("Cache-Control"), "no-store");
    EXPECT_EQ(*reply.findHeader("X-Frame-Options"), "DENY");
    EXPECT_EQ(*reply.findHeader("Content-Security-Policy"),
              "default-src 'self'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src 'self' data: blob:");

    // A foreign host gets 403, and the token must not appear in that reply's body.
    request.host = "example.com";
    reply = handleIndex(server, request);
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.body.find(server.token), std::string::npos);
}

// Each case opens its own connection to a live server and sends the host "anything", so none of
// these replies depends on the Host header. The 301 cases show paths being normalised with the
// query kept.
TEST(Router, ItsOwnReplies) {
    LiveServer live;
    struct Case {
        std::string method, path;
        int status;
        std::string header, value, body;
    } cases[] = {
        {"GET", "/index.html", 404, "Content-Type", "text/plain; charset=utf-8", "404 page not found\n"},
        {"POST", "/", 405, "Allow", "GET, HEAD", "Method Not Allowed\n"},
        {"GET", "/api/counts", 405, "Allow", "DELETE, POST", "Method Not Allowed\n"},
        {"PUT", "/api/state", 405, "Allow", "GET, HEAD", "Method Not Allowed\n"},
        {"GET", "/api//state?x=1&y", 301, "Location", "/api/state?x=1&y", ""},
        {"GET", "/api/./hello", 301, "Location", "/api/hello", ""},
        {"GET", "/api/x/../hello", 301, "Location", "/api/hello", ""},
        {"GET", "/favicon.ico", 204, "", "", ""},
        {"GET", "/api/hello", 200, "Content-Type", "text/plain; charset=utf-8", "tillsheet/1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        RawClient client(live.port());
        ASSERT_TRUE(client.send(request(c.method, c.path, "anything")));
        const std::string raw = client.receive();
        EXPECT_EQ(statusOf(raw), c.status);
        // The header is matched as one complete "Name: value\r\n" line in the raw reply.
        if (!c.header.empty()) {
            EXPECT_NE(raw.find(c.header + ": " + c.value + "\r\n"), std::string::npos) << raw;
        }
        // Bodies are compared only where one is expected, or for 204, where the body must be
        // empty; the 301 cases leave theirs unchecked.
        if (!c.body.empty() || c.status == 204) {
            EXPECT_EQ(bodyOf(raw), c.body);
        }
    }
}

TEST(Session, HeadGetsTheHeadersWithoutTheBody) {
    LiveServer live;
    RawClient client(live.port());
    // A HEAD and a GET are written together, so both replies arrive on one connection.
    client.send(request("HEAD", "/", live.host()) + request("GET", "/api/hello", "x"));
    const std::string raw = client.receive();
    EXPECT_EQ(statusOf(raw), 200);
    // The HEAD reply's Content-Length is the page's length with the 12-byte placeholder exchanged
    // for 32 bytes, the same length a GET would announce, even though no body follows.
    EXPECT_NE(raw.find("Content-Length: " + std::to_string(pageText.size() - 12 + 32)), std::string::npos);
    // The next reply follows the HEAD reply's header directly: no page body between them.
    EXPECT_EQ(bodyOf(raw).rfind("HTTP/1.1 200 OK", 0), 0u) << bodyOf(raw).substr(0, 80);
    // The hello reply must still arrive, so the session went on reading the pipelined GET after
    // the HEAD.
    EXPECT_NE(raw.find("tillsheet/1"), std::string::npos);
}

TEST(Session, AFailedSessionIsOneLineOnStandardErrorAndTheServerServesOn) {
    // A throwing handler stands for any failure inside a session, on the pool
    // and on the I/O thread alike; a client that leaves early is ordinary.
    const Handler broken = [](Server&, const Request&) -> Reply { throw std::runtime_error("handler broke"); };
    LiveServer live(Router({
        {.method = "GET", .path = "/pool", .handler = broken, .body = {}, .mayBlock = true},
        {.method = "GET", .path = "/here", .handler = broken, .body = {}, .mayBlock = false},
        {.method = "GET", .path = "/api/hello", .handler = handleHello, .body = {}, .mayBlock = false},
    }));
    // Standard error is captured from here on, so the regex below sees only what these sessions
    // write.
    testing::internal::CaptureStderr();
    for (const char* path : {"/pool", "/here"}) {
        RawClient client(live.port());
        ASSERT_TRUE(client.send(request("GET", path, "x")));
        EXPECT_EQ(client.receive(), "") << path;  // closed without a reply
    }
    {
        // The block closes this client right after it sends, before any reply is read.
        RawClient leaving(live.port());
        leaving.send(request("GET", "/api/hello", "x"));
    }
    // A fresh client after both failures and the early leave must still get the hello reply.
    RawClient client(live.port());
    client.send(request("GET", "/api/hello", "x"));
    EXPECT_NE(client.receive().find("tillsheet/1"), std::string::npos);
    const std::string lines = testing::internal::GetCapturedStderr();
    // The regex must match the whole capture: exactly two lines, each a timestamp ending in Z or
    // an offset, then "session ended: handler broke". A line for the client that left early would
    // break the match.
    const std::regex twoFailures(
        R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) session ended: handler broke\n){2})");
    EXPECT_TRUE(std::regex_match(lines, twoFailures)) << lines;
}

TEST(Session, PipelinedRequestsAreAnsweredInOrder) {
    LiveServer live;
    const std::string auth = "X-TS-Token: " + live.token() + "\r\n";
    RawClient client(live.port());
    // Four requests go out in one write, including a guarded PUT carrying the token; their replies
    // must come back in the order they were sent.
    client.send(request("GET", "/api/hello", "x") + request("GET", "/nope", "x") +
                request("PUT", "/api/draft", live.host(), auth, "{\"n\":1}") + request("GET", "/favicon.ico", "x"));
    const std::string raw = client.receive();
    std::vector<int> statuses;
    // Statuses are read by finding each "HTTP/1.1 " and parsing the digits that start 9 bytes
    // after it.
    for (auto at = raw.find("HTTP/1.1 "); at != std::string::npos; at = raw.find("HTTP/1.1 ", at + 1))
        statuses.push_back(std::atoi(raw.c_str() + at + 9));
    EXPECT_EQ(statuses, (std::vector<int>{200, 404, 200, 204}));
}

TEST(Session, BodyLimitsOverTheWire) {
    LiveServer live;
    const std::string auth = "X-TS-Token: " + live.token() + "\r\n";
    struct Case {
        std::string path;
        std::size_t size;
        int status;
    } cases[] = {
        {"/api/settings", 65536, 200},
        {"/api/settings", 65537, 413},
        {"/api/draft", 262144, 200},
        {"/api/draft", 262145, 413},
    };
    // Each route is probed at its limit and one byte past it: 65536 bytes for settings and 262144
    // for draft.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.size));
        RawClient client(live.port());
        client.send(request("PUT", c.path, live.host(), auth, objectOfSize(c.size)));
        const std::string raw = client.receive();
        EXPECT_EQ(statusOf(raw), c.status);
        if (c.status == 413) {
            EXPECT_EQ(bodyOf(raw), "too large\n");
            // A declared length over the limit gets 413 and the server then closes the connection.
            EXPECT_TRUE(client.closedByPeer());
        }
    }
    // A chunked body has no declared length; it is cut off as it passes the limit.
    RawClient chunked(live.port());
    // 70000 bytes is over the settings limit; it goes out as a single chunk whose size line is the
    // length in hex, written by %zx.
    const std::string big = objectOfSize(70000);
    char size[16];
    std::snprintf(size, sizeof size, "%zx", big.size());
    chunked.send("PUT /api/settings HTTP/1.1\r\nHost: " + live.host() + "\r\n" + auth +
                 "Transfer-Encoding: chunked\r\n\r\n" + size + "\r\n" + big + "\r\n0\r\n\r\n");
    EXPECT_EQ(statusOf(chunked.receive()), 413);
}

TEST(Session, AnswersExpectContinueBeforeTheBody) {
    LiveServer live;
    RawClient client(live.port());
    const std::string body = "{\"n\":2}";
    // Only the head is sent at first. The server must answer 100 before any body exists, and 200
    // once the body follows.
    client.send("PUT /api/draft HTTP/1.1\r\nHost: " + live.host() + "\r\nX-TS-Token: " + live.token() +
                "\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    EXPECT_EQ(statusOf(client.receive()), 100);
    client.send(body);
    EXPECT_EQ(statusOf(client.receive()), 200);
}

TEST(Session, WrongGuardWritesNothing) {
    LiveServer live;
    RawClient client(live.port());
    // Two pipelined requests, one with a wrong token and one with a foreign host; only the first
    // reply's status is read, and neither may create data.json in the server's directory.
    client.send(request("PUT", "/api/settings", live.host(), "X-TS-Token: nope\r\n", "{\"a\":1}") +
                request("POST", "/api/counts", "localhost:1", "X-TS-Token: " + live.token() + "\r\n", "{}"));
    const std::string raw = client.receive();
    EXPECT_EQ(statusOf(raw), 403);
    EXPECT_FALSE(std::filesystem::exists(live.dir() / "data.json"));
}

// Every malformed request must get one refusal with its expected status and a closed connection,
// and a fresh connection afterwards must still be served.
TEST(Session, MalformedRequestsGetOneRefusalAndTheServerServesOn) {
    LiveServer live;
    for (const auto& c : malformedRequests()) {
        SCOPED_TRACE(c.name);
        RawClient client(live.port());
        ASSERT_TRUE(client.send(withHost(c.bytes, live.host())));
        const std::string raw = client.receive();
        EXPECT_EQ(statusOf(raw), c.status) << raw;
        // One reply only: nothing that followed was taken for a request.
        EXPECT_EQ(raw.find("HTTP/1.1", 1), std::string::npos) << raw;
        EXPECT_TRUE(client.closedByPeer());

        RawClient next(live.port());
        // A new connection is used for this check, so a server left broken by the malformed
        // request would show here.
        ASSERT_TRUE(next.send(request("GET", "/api/hello", live.host(), "Connection: close\r\n")));
        EXPECT_EQ(bodyOf(next.receive()), "tillsheet/1");
    }
}

TEST(Session, ParsesHeadersAsTheSessionDoes) {
    // Parsed directly, with no socket: the path is percent-decoded, the query is split off without
    // its "?", the host is copied, and HTTP/1.1 keeps the connection alive by default.
    const RequestHead plain = parseRequestHead("GET /api/a%20b?x=1 HTTP/1.1\r\nHost: h\r\nX-A: 1\r\n\r\n");
    ASSERT_TRUE(plain.request);
    EXPECT_EQ(plain.request->path, "/api/a b");
    EXPECT_EQ(plain.request->query, "x=1");
    EXPECT_EQ(plain.request->host, "h");
    EXPECT_TRUE(plain.keepAlive);

    const RequestHead chunked =
        parseRequestHead("POST /api/draft HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: Chunked\r\n\r\n");
    ASSERT_TRUE(chunked.request);
    EXPECT_TRUE(chunked.hasBody);

    // A head that lacks its closing blank line is reported as incomplete, not refused.
    EXPECT_TRUE(parseRequestHead("GET / HTTP/1.1\r\nHost: h\r\n").incomplete);
    // A bad percent escape refuses with 400, while isHead is still set from the method.
    const RequestHead refused = parseRequestHead("HEAD /%zz HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_FALSE(refused.request);
    EXPECT_TRUE(refused.isHead);
    EXPECT_EQ(refused.refusal.status, 400);
    // The same malformed set the live test sends, refused by the parser alone with the same
    // statuses.
    for (const auto& c : malformedRequests()) {
        SCOPED_TRACE(c.name);
        const RequestHead head = parseRequestHead(withHost(c.bytes, "h"));
        EXPECT_FALSE(head.request);
        EXPECT_EQ(head.refusal.status, c.status);
    }
}
