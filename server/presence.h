#pragma once
// Window presence: heartbeats and farewell beacons keep the window list, and
// the watcher ends the process once no window has been reporting for a while.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "http_types.h"
#include "server.h"

// POST /api/heartbeat, behind the token guard. Body: {"id":"<client id>"}.
Reply handleHeartbeat(Server& server, const Request& request);

// POST /api/bye, no guard at the router: the Host is checked here and the body
// "<page token>|<client id>" carries the token, since a beacon sets no headers.
Reply handleBye(Server& server, const Request& request);

// Starts the watcher thread: one tick a second on the monotonic clock.
void startWatcher(Server& server);

// At most this much of a heartbeat or farewell body is read (the route's body
// policy); the rest never is.
inline constexpr std::size_t heartbeatBodyLimit = 1024;
inline constexpr std::size_t byeBodyLimit = 512;
inline constexpr auto staleLimit = std::chrono::seconds(150);
inline constexpr auto emptyGrace = std::chrono::seconds(5);
inline constexpr auto firstHeartbeatLimit = std::chrono::seconds(120);

// ---- Parts kept apart so they can be checked without sockets or waiting.

// The client id of a heartbeat body: the first JSON value in it, read as an
// object whose member "id" (any letter case) is a string; null, a missing
// member and an "id" of null give "". nullopt when the bytes hold no complete
// value, the value is neither an object nor null, or "id" has another type.
std::optional<std::string> heartbeatId(std::string_view body);

// Token part and client id of a farewell body, split at the first "|";
// nullopt when there is no "|".
struct ByeBody {
    std::string_view token;
    std::string_view clientId;
};
std::optional<ByeBody> splitBye(std::string_view body);

// What the handlers and the watcher do to the window list, at a given time.
// Each takes `cmu` itself.
void noteHeartbeat(Server& server, const std::string& clientId, MonoClock::time_point now);
void noteBye(Server& server, std::string_view clientId, MonoClock::time_point now);
bool watchTick(Server& server, MonoClock::time_point now);  // true: end the process

// One tick's decision on the window list itself (the caller holds `cmu`):
// drops windows whose last heartbeat is more than 150 s before now, notes when
// the list became empty, and tells whether the process ends.
bool decideTick(std::map<std::string, MonoClock::time_point>& clients, bool everSeen,
                std::optional<MonoClock::time_point>& emptySince, MonoClock::time_point started,
                MonoClock::time_point now);
