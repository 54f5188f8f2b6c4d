#pragma once
// The request guard and the JSON exchange shared by every handler.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http_types.h"
#include "server.h"

using Handler = std::function<Reply(Server&, const Request&)>;

// The Host names this server by its loopback address or "localhost" and its actual port.
bool hostOK(const Server& server, const Request& request);

// Equal length and bytes, in time that does not depend on where they differ.
bool constantTimeEqual(std::string_view a, std::string_view b);

// Wraps a handler with the Host and page-token checks.
Handler auth(Handler inner);

// The body as one JSON object nested no deeper than a stored value may be, white
// space trimmed; nullopt after the error reply has been put in `reply` (413 "too
// large", 400 "expected a JSON object" or 400 "too deeply nested").
std::optional<std::string_view> readObject(Reply& reply, const Request& request, std::size_t limit);

// Sends compact JSON text (already made by the writer rules) with status 200.
void writeJSON(Reply& reply, std::string compactJson);

inline constexpr std::size_t objectLimit = 65536;  // settings and count records
inline constexpr std::size_t draftLimit = 262144;  // the working count
