// The two bodies a window sends about itself: the heartbeat (only its first
// JSON value counts) and the farewell beacon ("<token>|<client id>").
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "json.h"
#include "presence.h"

namespace {

// One Server for the whole fuzz run, its port and token set once by the static initialiser; the
// Host that post() sets matches that port.
Server& server() {
    static Server s;
    static const bool ready = [] {
        s.port = 40000;
        s.token = "00112233445566778899aabbccddeeff";
        return true;
    }();
    (void)ready;
    return s;
}

Request post(std::string body) {
    Request request;
    request.method = "POST";
    request.host = "127.0.0.1:40000";
    request.body = std::move(body);
    return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Server& s = server();

    // Heartbeat.
    const std::string_view body = input.substr(0, heartbeatBodyLimit);
    const std::optional<std::string> id = heartbeatId(body);
    const auto first = json::firstValueLength(body);
    if (id) {
        FUZZ_CHECK(first);
        // What follows the first value is never looked at.
        FUZZ_CHECK(heartbeatId(body.substr(0, *first)) == id);
        // A second value and trailing bytes after the first value must not change the id.
        std::string again = std::string(body.substr(0, *first)) + "{\"id\":7} tail";
        FUZZ_CHECK(heartbeatId(again) == id);
        // Writing the id back as a JSON string must read to the same id; an empty id is skipped
        // because it counts as a bad heartbeat below.
        if (!id->empty()) {
            std::string rebuilt = "{\"id\":";
            json::appendString(rebuilt, *id);
            rebuilt += '}';
            FUZZ_CHECK(heartbeatId(rebuilt) == id);
        }
    }
    const Reply beat = handleHeartbeat(s, post(std::string(input)));
    if (id && !id->empty()) {
        FUZZ_CHECK(beat.status == 200 && beat.body == "{\"ok\":true}\n");
        std::lock_guard<std::mutex> lock(s.cmu);
        FUZZ_CHECK(s.clients.count(*id) == 1);
    } else {
        FUZZ_CHECK(beat.status == 400 && beat.body == "bad heartbeat\n");
    }

    // Farewell: split at the first bar only, and only the exact token passes.
    const auto parts = splitBye(input);
    if (parts) {
        FUZZ_CHECK(parts->token.find('|') == std::string_view::npos);
        FUZZ_CHECK(parts->token.size() + 1 + parts->clientId.size() == input.size());
        FUZZ_CHECK(input[parts->token.size()] == '|');
        FUZZ_CHECK(parts->clientId == input.substr(parts->token.size() + 1));
    } else {
        FUZZ_CHECK(input.find('|') == std::string_view::npos);
    }
    // Any body not starting with the exact token and a bar must be refused with 403.
    const Reply refused = handleBye(s, post(std::string(input.substr(0, byeBodyLimit))));
    FUZZ_CHECK(refused.status == 403 || input.substr(0, byeBodyLimit).starts_with(s.token + "|"));

    // A beacon with the right token removes exactly the window it names.
    const std::string clientId(input.substr(0, byeBodyLimit - s.token.size() - 1));
    {
        std::lock_guard<std::mutex> lock(s.cmu);
        s.clients[clientId] = MonoClock::now();
        // A second window shows that only the named one goes; if the id itself is "other window",
        // that entry is the one removed.
        s.clients["other window"] = MonoClock::now();
    }
    const Reply bye = handleBye(s, post(s.token + "|" + clientId));
    FUZZ_CHECK(bye.status == 204 && bye.body.empty());
    {
        std::lock_guard<std::mutex> lock(s.cmu);
        FUZZ_CHECK(s.clients.count(clientId) == 0);
        FUZZ_CHECK(clientId == "other window" || s.clients.count("other window") == 1);
        // The server lives across inputs, so its clients are cleared for the next run.
        s.clients.clear();
    }
    return 0;
}
