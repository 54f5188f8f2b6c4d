#pragma once
// A real server on a free loopback port, in-process, with a throwaway data
// folder; and a raw HTTP client that sends bytes exactly as a test gives them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "http.h"
#include "random.h"
#include "router.h"
#include "server.h"
#include "store.h"
#include "temp_store.h"

class LiveServer {
public:
    explicit LiveServer(Router router = makeRouter()) : router_(std::move(router)) {
        folder_.point(server_);
        server_.token = randomHex(16);
        server_.started = MonoClock::now();
        (void)load(server_);
        auto listener = listenLoopback(0);
        listener_ = std::move(listener.value);
        server_.port = listener_->port();
        thread_ = std::thread([this] { (void)serve(*listener_, server_, router_); });
    }
    ~LiveServer() {
        listener_->stop();
        thread_.join();
    }
    Server& server() { return server_; }
    int port() const { return static_cast<int>(server_.port); }
    std::string host() const { return "127.0.0.1:" + std::to_string(server_.port); }
    const std::string& token() const { return server_.token; }
    std::filesystem::path dir() const { return folder_.dir; }

private:
    TempStore folder_{"live"};
    Server server_;
    Router router_;
    std::unique_ptr<Listener> listener_;
    std::thread thread_;
};

class RawClient {
public:
    explicit RawClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return connected_; }
    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Reads until the peer closes or nothing arrives for `quiet`. A reply is
    // waited for up to `firstByte`: on a loaded machine, under a sanitizer, the
    // first one can take longer than the pause between replies.
    std::string receive() { return receive(std::chrono::milliseconds(400), std::chrono::seconds(10)); }
    std::string receive(std::chrono::milliseconds quiet) { return receive(quiet, quiet); }
    std::string receive(std::chrono::milliseconds quiet, std::chrono::milliseconds firstByte) {
        std::string out;
        char buf[65536];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            const auto wait = out.empty() ? firstByte : quiet;
            if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) break;
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    bool closedByPeer() const { return closed_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
};

// The status code of the first reply in raw bytes, or 0.
inline int statusOf(const std::string& raw) {
    if (raw.size() < 12 || raw.compare(0, 5, "HTTP/") != 0) return 0;
    return std::atoi(raw.c_str() + 9);
}

inline std::string bodyOf(const std::string& raw) {
    auto at = raw.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : raw.substr(at + 4);
}
