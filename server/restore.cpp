// Restoring a backup or an uploaded data.json: the document is tested as
// start-up tests data.json, the current data.json is kept beside it under a
// name of its own, the document replaces data.json by the durable write, and
// the store in memory is swapped for it in one step under mu.
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "backup.h"
#include "backup_api.h"
#include "guard.h"
#include "platform/platform.h"
#include "store.h"

namespace {

// A name that no file has yet: the kept copies are never overwritten.
std::string freeAsideName(const Server& server) {
    const std::string base = server.dataFile + ".before-restore-" + platform::localTimeStamp(backupClockNow(server));
    std::string name = base;
    for (int n = 2; platform::fileInfo(name) || platform::fileInfo(name + ".tmp"); ++n)
        name = base + "-" + std::to_string(n);
    return name;
}

// Copies the current data.json to its before-restore name. With no data.json
// there is nothing to keep.
Error setAsideLocked(const Server& server) {
    const platform::CopyResult copied = copyFileAtomic(server.dataFile, freeAsideName(server));
    if (copied.sourceMissing) return Error{};
    return copied.error;
}

Reply restoreDocument(Server& server, const std::string& bytes) {
    Reply reply;
    // Parsed before mu is taken: a full history takes a while.
    std::optional<AppData> restored = parseStore(bytes);
    if (!restored) {
        const std::string problem = inspectStore(bytes).problem;
        errorReply(reply, "unreadable data file: " + (problem.empty() ? std::string("not a store") : problem), 400);
        return reply;
    }

    AppData previous;  // let go of after mu is released
    {
        std::lock_guard<std::mutex> lock(server.mu);
        // The kept copy stands in for the day's backup: a restore that fails
        // must leave the backups as they were.
        Error e = setAsideLocked(server);
        if (!e) e = writeFileAtomic(server.dataFile, bytes);
        if (e) {
            errorReply(reply, e.text(), 500);
            return reply;
        }
        previous = std::exchange(server.data, std::move(*restored));
    }
    writeJSON(reply, "{\"ok\":true}");
    return reply;
}

}  // namespace

Reply handleRestoreBackup(Server& server, const Request& request) {
    Reply reply;
    const std::string_view name = std::string_view(request.path).substr(restorePathPrefix.size());
    if (!isListedBackup(server, name)) {
        errorReply(reply, "404 page not found", 404);
        return reply;
    }
    platform::ReadResult read = platform::readFile(platform::joinPath(server.backups->dir, std::string(name)));
    if (read.error) {
        errorReply(reply, read.notFound ? "404 page not found" : read.error.text(), read.notFound ? 404 : 500);
        return reply;
    }
    return restoreDocument(server, read.bytes);
}

Reply handleRestoreUpload(Server& server, const Request& request) {
    if (request.bodyTooLong || request.bodyFailed || request.body.size() > restoreLimit) {
        Reply reply;
        errorReply(reply, "too large", 413);
        reply.close = true;
        return reply;
    }
    return restoreDocument(server, request.body);
}
