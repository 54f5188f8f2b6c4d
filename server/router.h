#pragma once
// The route table and the rules for requests that fit no row.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "guard.h"
#include "http_types.h"

// How much of a request's body the session reads before the handler runs.
struct BodyPolicy {
    enum class Kind {
        none,    // the body is not read
        refuse,  // read up to `bytes`; a longer body is refused (bodyTooLong)
        prefix,  // read the first `bytes`; the rest is never read
    };
    Kind kind = Kind::none;
    std::size_t bytes = 0;
};

struct Route {
    std::string method;  // a GET row also answers HEAD
    std::string path;
    Handler handler;
    BodyPolicy body;
    bool mayBlock = true;  // runs off the I/O thread (file work or waiting on `mu`)
    // When set, `path` ends with a slash and the row answers every path below it
    // that has a name after that slash; the handler reads the name from the path.
    bool prefix = false;

    bool matches(const std::string& requestPath) const {
        if (!prefix) return requestPath == path;
        return requestPath.size() > path.size() && requestPath.starts_with(path);
    }
};

class Router {
public:
    explicit Router(std::vector<Route> routes) : routes_(std::move(routes)) {}

    // The route for this request, or nullptr with `reply` holding the router's
    // own answer (301 to the clean path, 404, 405 with Allow).
    const Route* match(const Request& request, Reply& reply) const;

private:
    std::vector<Route> routes_;
};

// The clean form of a path: no empty, "." or ".." segments; a trailing slash kept.
std::string cleanPath(const std::string& path);

// Splits a request target into decoded path and raw query; nullopt when the
// target or its escapes are malformed. Absolute-form targets give their host.
struct Target {
    std::string path;
    std::string query;
    std::optional<std::string> host;
};
std::optional<Target> parseTarget(const std::string& target);

// Decodes a URL query parameter's first value (%XX and '+' as blank); nullopt when absent.
std::optional<std::string> queryParam(const std::string& query, const std::string& name);

// The table this server serves.
Router makeRouter();
