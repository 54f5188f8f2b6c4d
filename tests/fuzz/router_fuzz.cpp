// Request targets: splitting off the query, decoding the path, cleaning it, and
// the router's redirect to the clean path, which must never lead to another.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "router.h"

namespace {

const char* const methods[] = {"GET", "HEAD", "PUT", "POST", "DELETE", "OPTIONS"};

void checkClean(const std::string& path) {
    const std::string clean = cleanPath(path);
    FUZZ_CHECK(!clean.empty() && clean.front() == '/');
    FUZZ_CHECK(cleanPath(clean) == clean);
    FUZZ_CHECK(clean.find("//") == std::string::npos);
    FUZZ_CHECK(clean.find("/./") == std::string::npos && clean.find("/../") == std::string::npos);
    FUZZ_CHECK(!clean.ends_with("/.") && !clean.ends_with("/.."));
    if (clean != "/") FUZZ_CHECK(clean.ends_with('/') == (!path.empty() && path.back() == '/'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const Router router = makeRouter();
    const std::string method = methods[data[0] % std::size(methods)];
    const std::string target(reinterpret_cast<const char*>(data + 1), size - 1);

    checkClean(target);
    (void)queryParam(target, "id");

    const std::optional<Target> parsed = parseTarget(target);
    if (!parsed) return 0;
    checkClean(parsed->path);

    Request request;
    request.method = method;
    request.path = parsed->path;
    request.query = parsed->query;
    Reply reply;
    const Route* route = router.match(request, reply);
    if (route) {
        FUZZ_CHECK(request.path == cleanPath(request.path) && route->path == request.path);
        return 0;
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
    return 0;
}
