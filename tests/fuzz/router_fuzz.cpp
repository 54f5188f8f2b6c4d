// Whole requests as a session sees them: the header parser and target parsing,
// then cleaning the path and the router's own replies, which must never lead to
// another redirect.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "http.h"
#include "router.h"

namespace {

void checkClean(const std::string& path) {
    const std::string clean = cleanPath(path);
    FUZZ_CHECK(!clean.empty() && clean.front() == '/');
    FUZZ_CHECK(cleanPath(clean) == clean);
    FUZZ_CHECK(clean.find("//") == std::string::npos);
    FUZZ_CHECK(clean.find("/./") == std::string::npos && clean.find("/../") == std::string::npos);
    FUZZ_CHECK(!clean.ends_with("/.") && !clean.ends_with("/.."));
    if (clean != "/") FUZZ_CHECK(clean.ends_with('/') == (!path.empty() && path.back() == '/'));
}

void checkRefusal(const RequestHead& head) {
    const int status = head.refusal.status;
    FUZZ_CHECK(status == 400 || status == 431 || status == 501);
    FUZZ_CHECK(head.refusal.body == std::to_string(status) + (status == 400   ? " Bad Request\n"
                                                              : status == 431 ? " Request Header Fields Too Large\n"
                                                                              : " Not Implemented\n"));
}

void checkRoute(const Router& router, const Request& request) {
    Reply reply;
    const Route* route = router.match(request, reply);
    if (route) {
        FUZZ_CHECK(request.path == cleanPath(request.path) && route->matches(request.path));
        FUZZ_CHECK(route->prefix ? request.path.size() > route->path.size() : route->path == request.path);
        return;
    }
    if (reply.status == 301) {
        // Following the redirect reaches the clean path with the same query, and
        // that path is answered without another redirect.
        const std::string* location = reply.findHeader("Location");
        FUZZ_CHECK(location != nullptr);
        const std::optional<Target> next = parseTarget(*location);
        FUZZ_CHECK(next);
        FUZZ_CHECK(next->path == cleanPath(request.path));
        FUZZ_CHECK(next->query == request.query);
        Request again = request;
        again.path = next->path;
        again.query = next->query;
        Reply second;
        if (!router.match(again, second)) FUZZ_CHECK(second.status == 404 || second.status == 405);
    } else if (reply.status == 405) {
        const std::string* allow = reply.findHeader("Allow");
        FUZZ_CHECK(allow != nullptr && !allow->empty());
        FUZZ_CHECK(reply.body == "Method Not Allowed\n");
    } else {
        FUZZ_CHECK(reply.status == 404 && reply.body == "404 page not found\n");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Router router = makeRouter();
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // The path helpers on any bytes, not only on what the header parser lets through.
    checkClean(bytes);
    (void)queryParam(bytes, "id");

    const RequestHead head = parseRequestHead(bytes);
    if (head.incomplete) return 0;
    if (!head.request) {
        checkRefusal(head);
        return 0;
    }
    const Request& request = *head.request;
    FUZZ_CHECK(!request.method.empty());
    FUZZ_CHECK(request.path.front() == '/');
    checkClean(request.path);
    checkRoute(router, request);
    return 0;
}
