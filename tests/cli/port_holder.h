#pragma once
// A stand-in that holds the server's preferred port, so the real program under
// test takes a free port instead of handing over to a running instance.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "../server/live_server.h"

namespace cli {

// Holds the fixed port with a program that accepts and hangs up without a word,
// so the server under test takes a free port instead of handing over.
class SilentPortHolder {
public:
    SilentPortHolder() {
        for (int attempt = 0; attempt < 20 && !held_; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (fd_ >= 0) ::close(fd_);
            fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
            int one = 1;
            ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(static_cast<uint16_t>(preferredPort));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            held_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 64) == 0;
        }
        if (held_)
            thread_ = std::thread([this] {
                for (;;) {
                    int c = ::accept(fd_, nullptr, nullptr);
                    if (c < 0) return;
                    ::close(c);
                }
            });
    }
    ~SilentPortHolder() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (thread_.joinable()) thread_.join();
    }
    // The server under test falls back to a free port unless a running
    // instance answers the probe on the fixed port; someone else's silent
    // holder does just as well as this one.
    bool held() const { return held_; }
    bool usable() const {
        if (held_) return true;
        RawClient probe(static_cast<int>(preferredPort));
        if (!probe.connected()) return true;
        probe.send("GET /api/hello HTTP/1.1\r\nHost: 127.0.0.1:47321\r\nConnection: close\r\n\r\n");
        return probe.receive(std::chrono::milliseconds(2000)).find(probeReplyText) == std::string::npos;
    }

private:
    int fd_ = -1;
    bool held_ = false;
    std::thread thread_;
};

}  // namespace cli
