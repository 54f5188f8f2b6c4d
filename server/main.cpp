// Tillsheet's local app server: finds its data folder, loads the stored counts,
// listens on the loopback interface and serves the counting page until the last
// app window has gone.
#include <chrono>
#include <string>
#include <thread>

#include "backup.h"
#include "fatal.h"
#include "http.h"
#include "launcher.h"
#include "platform/platform.h"
#include "presence.h"
#include "random.h"
#include "router.h"
#include "server.h"
#include "store.h"

namespace {

struct Options {
    bool stay = false;     // never end by itself
    bool noOpen = false;   // print the URL instead of opening a window
    bool version = false;  // print the version and end
};

Options readCommandLine(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--stay") options.stay = true;
        if (arg == "--no-open") options.noOpen = true;
        if (arg == "--version") options.version = true;
    }
    return options;
}

// The data folder under the user's configuration folder, else the home folder.
// The path is given even when creating the folder failed, so `fail` can name it.
Result<std::string> appDataDir() {
    auto base = platform::configDir();
    if (!base || base.value.empty()) base = platform::homeDir();
    if (!base) return base;
    const std::string dir = platform::joinPath(base.value, "Tillsheet");
    return Result<std::string>{dir, platform::makeDirs(dir)};
}

std::string pageUrl(std::int64_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

}  // namespace

int main(int argc, char** argv) {
    const Options options = readCommandLine(argc, argv);
    // Started from cmd or PowerShell, a windowed program prints nowhere unless
    // it joins the console it was started from.
    if (options.version || options.noOpen) platform::attachParentConsole();
    if (options.version) {
        platform::writeStdout("tillsheet " TILLSHEET_VERSION "\n");
        return 0;
    }

    auto dir = appDataDir();
    if (!dir) fail(dir.value, dir.error);

    platform::returnFreedMemoryPromptly();
    Server server;
    server.dir = dir.value;
    server.dataFile = platform::joinPath(server.dir, "data.json");
    server.draftFile = platform::joinPath(server.dir, "draft.json");
    server.started = MonoClock::now();
    server.token = randomHex(16);

    if (Error e = load(server)) fail(server.dir, e);

    auto listener = listenLoopback(static_cast<int>(preferredPort));
    if (!listener) {
        if (alreadyRunning()) {
            // Another instance owns the data: show its page and step aside.
            openWindow(pageUrl(preferredPort));
            return 0;
        }
        listener = listenLoopback(0);
        if (!listener) fail(server.dir, listener.error);
    }
    // Only the instance that serves keeps the backups; one that hands over must not touch them.
    openBackups(server, platform::unixMillis);
    server.port = listener.value->port();
    const std::string url = pageUrl(server.port);

    const Router router = makeRouter();
    if (!options.stay) startWatcher(server);
    if (options.noOpen) {
        platform::writeStdout(url + "\n");
    } else {
        std::thread([url] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            openWindow(url);
        }).detach();
    }

    fail(server.dir, serve(*listener.value, server, router));
}
