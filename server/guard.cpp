/*
 * Guards requests and carries JSON in and out for the handlers. auth wraps a handler so it runs
 * only when the Host names this server's loopback port and the X-TS-Token header matches the
 * server's token; every reply the handler then gives is marked no-store. readObject accepts a body
 * only as one trimmed JSON object within the size and nesting limits, and writeJSON sends compact
 * text with a closing newline.
 */
#include "guard.h"

#include "json.h"
#include "store.h"

bool hostOK(const Server& server, const Request& request) {
    const std::string port = std::to_string(server.port);
    return request.host == "127.0.0.1:" + port || request.host == "localhost:" + port;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Each byte pair is compared even after a difference, so the loop's time depends only on the
    // length.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

Handler auth(Handler inner) {
    return [inner = std::move(inner)](Server& server, const Request& request) {
        Reply reply;
        // One refusal for both checks, so a caller cannot tell which one failed.
        if (!hostOK(server, request) || !constantTimeEqual(request.header("X-TS-Token"), server.token)) {
            errorReply(reply, "forbidden", 403);
            return reply;
        }
        Reply inner_reply = inner(server, request);
        inner_reply.setHeader("Cache-Control", "no-store");
        return inner_reply;
    };
}

std::optional<std::string_view> readObject(Reply& reply, const Request& request, std::size_t limit) {
    if (request.bodyTooLong || request.bodyFailed || request.body.size() > limit) {
        errorReply(reply, "too large", 413);
        reply.close = true;
        return std::nullopt;
    }
    std::string_view body = json::trimSpace(request.body);
    if (!body.empty() && body.front() == '{' && json::isValid(body, storedDepth)) return body;
    // Told apart only on the way out, so an accepted body is read once.
    const bool onlyTooDeep = !body.empty() && body.front() == '{' && json::isValid(body);
    errorReply(reply, onlyTooDeep ? "too deeply nested" : "expected a JSON object", 400);
    return std::nullopt;
}

void writeJSON(Reply& reply, std::string compactJson) {
    reply.setHeader("Content-Type", "application/json");
    reply.body = std::move(compactJson);
    reply.body += '\n';
}
