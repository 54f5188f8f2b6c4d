#pragma once
// A request as a handler test hands it to a handler: a method, a body and a
// query, nothing from a socket.
#include <string>
#include <utility>

#include "http_types.h"

inline Request makeRequest(std::string method, std::string body = {}, std::string query = {}) {
    Request r;
    r.method = std::move(method);
    r.body = std::move(body);
    r.query = std::move(query);
    return r;
}
