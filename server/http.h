#pragma once
// The HTTP/1.1 server on a loopback listener. The only part that knows Beast.
#include <memory>

#include "error.h"
#include "router.h"
#include "server.h"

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
