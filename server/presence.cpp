// Window presence: the window list kept by heartbeats and farewell beacons,
// and the watcher that ends the process once no window reports any more.
#include "presence.h"

#include <cstdlib>
#include <mutex>
#include <thread>

#include "guard.h"
#include "json.h"
#include "record.h"
#include "text.h"

namespace {

// The handlers read the time while holding `cmu`, so a change and the
// watcher's ticks are ordered by one clock reading each.
template <class Now>
void heartbeatAt(Server& server, const std::string& clientId, Now now) {
    std::lock_guard<std::mutex> lock(server.cmu);
    server.clients[clientId] = now();
    server.everSeen = true;
    server.emptySince.reset();
}

template <class Now>
void byeAt(Server& server, std::string_view clientId, Now now) {
    std::lock_guard<std::mutex> lock(server.cmu);
    auto it = server.clients.find(std::string(clientId));
    if (it != server.clients.end()) server.clients.erase(it);
    // Every beacon that leaves the list empty starts the grace anew, so a
    // reload's new page has the full grace to send its first heartbeat.
    if (server.clients.empty()) server.emptySince = now();
}

}  // namespace

std::optional<std::string> heartbeatId(std::string_view body) {
    auto length = json::firstValueLength(body);
    if (!length) return std::nullopt;
    std::string_view value = text::trimJsonSpace(body.substr(0, *length));
    if (value == "null") return std::string();
    if (value.empty() || value.front() != '{') return std::nullopt;
    auto id = objectId(value);
    if (!id) return std::nullopt;
    return std::move(id.value).value_or(std::string());
}

std::optional<ByeBody> splitBye(std::string_view body) {
    std::size_t bar = body.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    return ByeBody{body.substr(0, bar), body.substr(bar + 1)};
}

Reply handleHeartbeat(Server& server, const Request& request) {
    Reply reply;
    std::string_view body = std::string_view(request.body).substr(0, heartbeatBodyLimit);
    auto id = heartbeatId(body);
    if (!id || id->empty()) {
        errorReply(reply, "bad heartbeat", 400);
        return reply;
    }
    heartbeatAt(server, *id, [] { return MonoClock::now(); });
    writeJSON(reply, "{\"ok\":true}");
    return reply;
}

Reply handleBye(Server& server, const Request& request) {
    Reply reply;
    if (!hostOK(server, request)) {
        errorReply(reply, "forbidden", 403);
        return reply;
    }
    // What arrived counts, even when the read stopped early.
    std::string_view body = std::string_view(request.body).substr(0, byeBodyLimit);
    auto parts = splitBye(body);
    if (!parts || !constantTimeEqual(parts->token, server.token)) {
        errorReply(reply, "forbidden", 403);
        return reply;
    }
    byeAt(server, parts->clientId, [] { return MonoClock::now(); });
    reply.status = 204;
    reply.body.clear();
    return reply;
}

void noteHeartbeat(Server& server, const std::string& clientId, MonoClock::time_point now) {
    heartbeatAt(server, clientId, [now] { return now; });
}

void noteBye(Server& server, std::string_view clientId, MonoClock::time_point now) {
    byeAt(server, clientId, [now] { return now; });
}

bool decideTick(std::map<std::string, MonoClock::time_point>& clients, bool everSeen,
                std::optional<MonoClock::time_point>& emptySince, MonoClock::time_point started,
                MonoClock::time_point now) {
    for (auto it = clients.begin(); it != clients.end();) {
        if (now - it->second > staleLimit) {
            it = clients.erase(it);
        } else {
            ++it;
        }
    }
    if (clients.empty() && !emptySince) emptySince = now;
    if (everSeen) return clients.empty() && now - *emptySince >= emptyGrace;
    // Until a first window reports, only the time since start counts.
    return now - started >= firstHeartbeatLimit;
}

bool watchTick(Server& server, MonoClock::time_point now) {
    std::lock_guard<std::mutex> lock(server.cmu);
    return decideTick(server.clients, server.everSeen, server.emptySince, server.started, now);
}

void startWatcher(Server& server) {
    std::thread([&server] {
        auto next = MonoClock::now() + std::chrono::seconds(1);
        while (true) {
            std::this_thread::sleep_until(next);
            auto now = MonoClock::now();
            if (watchTick(server, now)) {
                // `cmu` is released; taking `mu` lets a file write in progress
                // finish and keeps any new one from starting. The process ends
                // while holding it: no destructors, no flushing, nothing written.
                server.mu.lock();
                std::_Exit(0);
            }
            next += std::chrono::seconds(1);
            if (next <= now) next = now + std::chrono::seconds(1);  // after a stall, no burst of ticks
        }
    }).detach();
}
