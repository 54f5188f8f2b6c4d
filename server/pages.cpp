/*
 * Answers the page, icon and probe requests. handleIndex refuses a request whose Host fails hostOK
 * with 403, and otherwise sends the built-in page with headers against caching and framing.
 * handleIcon answers 204 with no body, and handleHello sends probeReplyText as plain text.
 */
#include "pages.h"

#include "guard.h"
#include "page.h"

Reply handleIndex(Server& server, const Request& request) {
    Reply reply;
    // Without the Host check another site could load the page and read the token.
    if (!hostOK(server, request)) {
        errorReply(reply, "forbidden", 403);
        return reply;
    }
    reply.setHeader("Content-Type", "text/html; charset=utf-8");
    reply.setHeader("Cache-Control", "no-store");
    reply.setHeader("X-Frame-Options", "DENY");
    reply.setHeader("Content-Security-Policy",
                    "default-src 'self'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                    "img-src 'self' data: blob:");
    // Only the first placeholder is replaced with server.token; a page without one goes out
    // unchanged and holds no token.
    std::string page(pageText);
    if (auto at = page.find("__TS_TOKEN__"); at != std::string::npos)
        page.replace(at, std::string_view("__TS_TOKEN__").size(), server.token);
    reply.body = std::move(page);
    return reply;
}

Reply handleIcon(Server&, const Request&) {
    Reply reply;
    reply.status = 204;
    return reply;
}

Reply handleHello(Server&, const Request&) {
    Reply reply;
    reply.setHeader("Content-Type", "text/plain; charset=utf-8");
    reply.body = probeReplyText;
    return reply;
}
