#pragma once
// Runs the real tillsheet program as a child process with a chosen environment,
// and reads what it writes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cli {

class Child {
public:
    Child(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> argStore{TILLSHEET_BIN};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStore;
        for (const auto& [k, v] : env) envStore.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (::posix_spawn(&pid_, TILLSHEET_BIN, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Child() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            int st = 0;
            ::waitpid(pid_, &st, 0);
        }
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    // The first line on standard output, waiting at most `limit`.
    std::string firstLine(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        // A busy machine may take its time; only the end of the output stops early.
        while (stdout_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end)
            if (pump(out_, stdout_, 50) == Pumped::ended) break;
        auto nl = stdout_.find('\n');
        return nl == std::string::npos ? std::string() : stdout_.substr(0, nl);
    }

    // The URL line of a server started with --no-open. firstLine gives up after
    // a short silence, which a loaded machine easily exceeds, so this asks
    // again until the line comes or the program has ended.
    std::string urlLine(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::string line;
        while ((line = firstLine(std::chrono::seconds(1))).empty() && std::chrono::steady_clock::now() < end) {
            if (waitExit(std::chrono::milliseconds(0))) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return line;
    }

    // The exit status once the process has ended, or nullopt after `limit`.
    std::optional<int> waitExit(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!status_) {
            int st = 0;
            pid_t r = ::waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                break;
            }
            if (std::chrono::steady_clock::now() >= end) return std::nullopt;
            pump(err_, stderr_, 20);
            pump(out_, stdout_, 0);
        }
        while (pump(err_, stderr_, 0) == Pumped::data) {
        }
        while (pump(out_, stdout_, 0) == Pumped::data) {
        }
        return status_;
    }

    const std::string& errText() const { return stderr_; }
    const std::string& outText() const { return stdout_; }

private:
    enum class Pumped { data, quiet, ended };
    static Pumped pump(int fd, std::string& into, int waitMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) return Pumped::quiet;
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return Pumped::ended;
        into.append(buf, static_cast<std::size_t>(n));
        return Pumped::data;
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string stdout_, stderr_;
    std::optional<int> status_;
};

}  // namespace cli
