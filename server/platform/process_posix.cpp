// Process start and the loopback exchange on POSIX systems.
#include "process.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> findOnPath(const std::string& name) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos) {
        if (isExecutableFile(name)) return name;
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        std::size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        // Only absolute folders: an empty or relative entry would make the
        // result depend on whatever folder the server was started in.
        if (!dir.empty() && dir.front() == '/') {
            std::string candidate(dir);
            if (candidate.back() != '/') candidate += '/';
            candidate += name;
            if (isExecutableFile(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::optional<std::string> systemProgram(const std::string&) { return std::nullopt; }

bool startProcess(const std::string& program, const std::vector<std::string>& args) {
    // Resolve the path here and spawn it directly: posix_spawnp would hand a
    // file it cannot execute to the shell instead of reporting the failure.
    std::string path = program;
    if (program.find('/') == std::string::npos) {
        auto found = findOnPath(program);
        if (!found) return false;
        path = *found;
    }

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }

    bool prepared =
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
        // The listening socket and data files must not live on in the browser:
        // a browser holding the port would block the next start.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;

    // A clean signal state, and a session of its own so that the browser
    // outlives the server and a signal to the server's terminal.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    prepared = prepared && posix_spawnattr_setsigmask(&attr, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
               posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                   POSIX_SPAWN_SETSID) == 0;

    pid_t pid = -1;
    int rc = -1;
    if (prepared) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;

    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

namespace {

// Milliseconds left until the deadline, rounded up; 0 or less when it has passed.
int msLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    if (left.count() > 60000) return 60000;
    return static_cast<int>(left.count());
}

// Waits for the socket to become ready for `events`; false on timeout or error.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline, bool& timedOut) {
    while (true) {
        int ms = msLeft(deadline);
        if (ms <= 0) {
            timedOut = true;
            return false;
        }
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, ms);
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

ExchangeResult loopbackExchange(int port, std::string_view request,
                                std::chrono::steady_clock::time_point deadline,
                                const std::function<bool(std::string_view)>& enough) {
    ExchangeResult result;
    Fd sock{::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (sock.fd < 0) return result;

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool timedOut = false;
    if (::connect(sock.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) return result;
        if (!waitFor(sock.fd, POLLOUT, deadline, timedOut)) return result;
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return result;
    }

    std::size_t off = 0;
    while (off < request.size()) {
        ssize_t n = ::send(sock.fd, request.data() + off, request.size() - off, MSG_NOSIGNAL);
        if (n > 0) {
            off += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!waitFor(sock.fd, POLLOUT, deadline, timedOut)) return result;
        } else {
            return result;
        }
    }
    result.sent = true;

    char buf[4096];
    while (true) {
        if (enough(result.received)) {
            result.end = ExchangeEnd::enough;
            return result;
        }
        ssize_t n = ::recv(sock.fd, buf, sizeof buf, 0);
        if (n > 0) {
            result.received.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            result.end = ExchangeEnd::closed;
            return result;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            if (!waitFor(sock.fd, POLLIN, deadline, timedOut)) {
                result.end = timedOut ? ExchangeEnd::timedOut : ExchangeEnd::readError;
                return result;
            }
        } else {
            result.end = ExchangeEnd::readError;
            return result;
        }
    }
}

}  // namespace platform
