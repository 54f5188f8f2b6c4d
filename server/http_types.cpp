/*
 * Keeps headers as ordered name and value pairs, looked up without regard to ASCII case. A reply's
 * body is either its text or a list of shared parts. errorReply turns a reply into a plain-text
 * error.
 */
#include "http_types.h"

#include <algorithm>

#include "text.h"

std::string Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (text::equalFoldAscii(key, name)) return value;
    return {};
}

std::string Reply::bodyText() const {
    // With no parts, the text body is what is sent.
    if (bodyParts.empty()) return body;
    std::string out;
    for (const auto& part : bodyParts) out += *part;
    return out;
}

void Reply::setHeader(std::string_view name, std::string value) {
    // Removing first leaves exactly one header of this name, even when several were added before.
    removeHeader(name);
    headers.emplace_back(std::string(name), std::move(value));
}

void Reply::removeHeader(std::string_view name) {
    std::erase_if(headers, [&](const auto& h) { return text::equalFoldAscii(h.first, name); });
}

const std::string* Reply::findHeader(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (text::equalFoldAscii(key, name)) return &value;
    return nullptr;
}

void errorReply(Reply& reply, std::string_view message, int status) {
    // A length set earlier would not match the new body.
    reply.removeHeader("Content-Length");
    reply.setHeader("Content-Type", "text/plain; charset=utf-8");
    reply.setHeader("X-Content-Type-Options", "nosniff");
    reply.status = status;
    reply.body.assign(message);
    reply.body += '\n';
}
