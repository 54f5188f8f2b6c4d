#include "http_types.h"

#include <algorithm>
#include <cctype>

namespace {
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

std::string Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (sameName(key, name)) return value;
    return {};
}

std::string Reply::bodyText() const {
    if (bodyParts.empty()) return body;
    std::string out;
    for (const auto& part : bodyParts) out += *part;
    return out;
}

void Reply::setHeader(std::string_view name, std::string value) {
    removeHeader(name);
    headers.emplace_back(std::string(name), std::move(value));
}

void Reply::removeHeader(std::string_view name) {
    std::erase_if(headers, [&](const auto& h) { return sameName(h.first, name); });
}

const std::string* Reply::findHeader(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (sameName(key, name)) return &value;
    return nullptr;
}

void errorReply(Reply& reply, std::string_view message, int status) {
    reply.removeHeader("Content-Length");
    reply.setHeader("Content-Type", "text/plain; charset=utf-8");
    reply.setHeader("X-Content-Type-Options", "nosniff");
    reply.status = status;
    reply.body.assign(message);
    reply.body += '\n';
}
