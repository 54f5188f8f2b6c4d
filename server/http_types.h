#pragma once
// The request and reply as handlers see them: plain values, no sockets, so every
// handler can be called directly from a test.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct Request {
    std::string method;                                        // "GET", "HEAD", "PUT", ...
    std::string path;                                          // decoded path, without the query
    std::string query;                                         // raw query string, without '?'
    std::string host;                                          // Host header, or the host of an absolute-form target
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    std::string body;                                          // at most the route's body limit
    bool bodyTooLong = false;                                  // the body went past the route's limit
    bool bodyFailed = false;                                   // the connection failed while the body was read

    // First value of a header, name matched without regard to case; "" when absent.
    std::string header(std::string_view name) const;
};

struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When not empty, the body is these shared texts one after another and
    // `body` is not used: a large reply made of held values is sent as held,
    // without a copy.
    std::vector<std::shared_ptr<const std::string>> bodyParts;
    bool close = false;  // close the connection after this reply

    std::string bodyText() const;                              // the body as sent, parts joined
    void setHeader(std::string_view name, std::string value);  // replaces
    void removeHeader(std::string_view name);
    const std::string* findHeader(std::string_view name) const;
};

// The plain-text error reply: keeps headers set so far (except Content-Length),
// marks the body as text and sends "<message>\n" with the status.
void errorReply(Reply& reply, std::string_view message, int status);
