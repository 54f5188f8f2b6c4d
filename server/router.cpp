/*
 * Splits request targets into paths and queries and picks the route for a request. parseTarget
 * gives an optional host, a percent-decoded path and the raw query. queryParam decodes the query's
 * pairs only when a value is asked for. Router::match first redirects any path that cleanPath
 * would change, escaping it for Location. It then scans the rows in order for one whose path and
 * method both fit, and otherwise answers 404 or 405 itself.
 */
#include "router.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A '%' not followed by two hex digits fails the whole text. "a%2Fb+c" gives "a/b c" with
// plusIsBlank and "a/b+c" without it.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsBlank) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Fewer than two characters are left: for "%4", i = 0 and 0 + 2 >= 2.
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            // Once decoded, an escaped '/' cannot be told apart from a literal one.
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && plusIsBlank) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Escapes a clean path for a Location header.
std::string escapePath(const std::string& path) {
    // Letters, digits, '/' and the listed marks pass as they are. Every other byte, non-ASCII ones
    // included, becomes %XX in upper case, so a blank becomes "%20".
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        bool plain = std::isalnum(c) ||
                     std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

// Empty and "." segments are dropped, and ".." removes the last kept segment or is dropped at the
// root. "/a/./b/../c/" keeps a and c and gives "/a/c/". A target with no segments left gives "/".
std::string cleanPath(const std::string& path) {
    if (path.empty()) return "/";
    std::vector<std::string_view> parts;
    std::string_view rest(path);
    while (!rest.empty()) {
        auto slash = rest.find('/');
        std::string_view seg = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(seg);
    }
    std::string out;
    for (auto seg : parts) {
        out += '/';
        out += seg;
    }
    if (out.empty()) return "/";
    if (path.back() == '/') out += '/';
    return out;
}

std::optional<Target> parseTarget(const std::string& target) {
    Target t;
    std::string_view rest(target);
    if (rest.starts_with("http://") || rest.starts_with("https://")) {
        rest.remove_prefix(rest.find("//") + 2);
        auto end = rest.find_first_of("/?");
        t.host = std::string(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        if (rest.empty() || rest.front() == '?') {
            std::string fixed = "/";
            fixed += rest;
            auto parsed = parseTarget(fixed);
            // The recursive call starts from a fresh Target, so the host is copied onto its
            // result.
            if (parsed) parsed->host = t.host;
            return parsed;
        }
    }
    // Anything but an absolute path fails here, such as "*" or an empty target.
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    auto q = rest.find('?');
    if (q != std::string_view::npos) t.query = std::string(rest.substr(q + 1));
    auto decoded = percentDecode(rest.substr(0, q), false);
    if (!decoded) return std::nullopt;
    t.path = std::move(*decoded);
    return t;
}

// With "a=%zz&a=1", the first pair's value fails to decode and is skipped, so "1" is returned. A
// bare "a" gives an empty string.
std::optional<std::string> queryParam(const std::string& query, const std::string& name) {
    std::string_view rest(query);
    while (!rest.empty()) {
        auto amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        auto eq = pair.find('=');
        auto key = percentDecode(pair.substr(0, eq), true);
        if (!key || *key != name) continue;
        if (eq == std::string_view::npos) return std::string();
        auto value = percentDecode(pair.substr(eq + 1), true);
        if (value) return value;
    }
    return std::nullopt;
}

const Route* Router::match(const Request& request, Reply& reply) const {
    const std::string clean = cleanPath(request.path);
    if (clean != request.path) {
        std::string location = escapePath(clean);
        if (!request.query.empty()) location += "?" + request.query;
        reply.setHeader("Location", location);
        errorReply(reply, "Moved Permanently", 301);
        return nullptr;
    }
    // A HEAD request is matched against the GET rows.
    const std::string& method = request.method == "HEAD" ? std::string("GET") : request.method;
    std::set<std::string> allowed;
    for (const Route& route : routes_) {
        if (!route.matches(request.path)) continue;
        if (route.method == method) return &route;
        // Rows that fit the path but not the method supply the Allow list.
        allowed.insert(route.method);
        if (route.method == "GET") allowed.insert("HEAD");
    }
    if (allowed.empty()) {
        errorReply(reply, "404 page not found", 404);
        return nullptr;
    }
    std::string allow;
    // std::set keeps Allow sorted. A GET on /api/counts gives "DELETE, POST".
    for (const auto& m : allowed) allow += (allow.empty() ? "" : ", ") + m;
    reply.setHeader("Allow", allow);
    errorReply(reply, "Method Not Allowed", 405);
    return nullptr;
}
