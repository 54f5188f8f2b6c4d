#pragma once
// The HTTP/1.1 server on a loopback listener. The only part that knows Beast.
#include <memory>
#include <optional>
#include <string_view>

#include "error.h"
#include "router.h"
#include "server.h"

// What a session makes of a request's header section before any route runs:
// the request as handlers see it, or the refusal it sends before closing.
struct RequestHead {
    std::optional<Request> request;
    Reply refusal;            // when there is no request
    bool incomplete = false;  // the bytes end before the header section does
    unsigned version = 11;    // 10 or 11
    bool keepAlive = false;
    bool hasBody = false;
    bool isHead = false;
};

// Reads one request's header section from raw bytes exactly as a session does;
// lets tests and the fuzzer reach that path without a socket.
RequestHead parseRequestHead(std::string_view bytes);

class Listener {
public:
    virtual ~Listener() = default;
    virtual int port() const = 0;
    // Makes `serve` return (tests run servers in-process and end them).
    virtual void stop() = 0;
};

// A listening socket on 127.0.0.1:port (0 lets the system choose a free port).
Result<std::unique_ptr<Listener>> listenLoopback(int port);

// Serves HTTP on the listener until it fails; gives that failure.
Error serve(Listener& listener, Server& server, const Router& router);
