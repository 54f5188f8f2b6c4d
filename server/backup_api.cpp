// The list of automatic backups and the downloads.
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backup.h"
#include "backup_api.h"
#include "guard.h"
#include "json.h"
#include "platform/platform.h"
#include "store.h"

namespace {

void notFound(Reply& reply) { errorReply(reply, "404 page not found", 404); }

// A whole data.json as a file the browser saves rather than shows.
Reply attachment(std::string bytes, const std::string& day) {
    Reply reply;
    reply.setHeader("Content-Type", "application/json");
    reply.setHeader("Content-Disposition", "attachment; filename=\"tillsheet-backup-" + day + ".json\"");
    reply.body = std::move(bytes);
    return reply;
}

// Reads the counts of backups found on disk that no listing has read yet, and
// remembers them: each file is read once per run, outside mu, since a full
// history is tens of megabytes.
void readUnknownCounts(Server& server, std::vector<BackupEntry>& list) {
    Backups& backups = *server.backups;
    for (BackupEntry& entry : list) {
        if (entry.counts || entry.unreadable) continue;
        platform::ReadResult read = platform::readFile(platform::joinPath(backups.dir, entry.name));
        if (read.error) continue;  // gone or locked: tried again at the next listing
        const StoreShape shape = inspectStore(read.bytes);
        entry.counts = shape.counts;
        entry.unreadable = !shape.counts;
        std::lock_guard<std::mutex> lock(server.mu);
        for (BackupEntry& held : backups.list) {
            if (held.name != entry.name || held.size != entry.size || held.timeMillis != entry.timeMillis) continue;
            held.counts = entry.counts;
            held.unreadable = entry.unreadable;
        }
    }
}

void appendEntry(std::string& out, const BackupEntry& entry) {
    out += "{\"counts\":";
    if (entry.counts)
        json::appendInteger(out, static_cast<std::int64_t>(*entry.counts));
    else
        out += "null";
    out += ",\"date\":";
    json::appendString(out, backupDay(entry.name).value_or(""));
    out += ",\"name\":";
    json::appendString(out, entry.name);
    out += ",\"size\":";
    json::appendInteger(out, static_cast<std::int64_t>(entry.size));
    out += ",\"time\":";
    json::appendInteger(out, entry.timeMillis);
    out += '}';
}

}  // namespace

Reply handleBackups(Server& server, const Request&) {
    Reply reply;
    if (!server.backups) {
        writeJSON(reply, "{\"backups\":[]}");
        return reply;
    }
    std::vector<BackupEntry> list;
    std::optional<std::string> warning;
    {
        std::lock_guard<std::mutex> reading(server.backups->reading);
        {
            std::lock_guard<std::mutex> lock(server.mu);
            list = server.backups->list;
            // Told once: the notice is the page's from here on.
            warning = std::exchange(server.backups->unreported, std::nullopt);
        }
        readUnknownCounts(server, list);
    }
    std::string out = "{\"backups\":[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ',';
        appendEntry(out, list[i]);
    }
    out += ']';
    if (warning) {
        out += ",\"warning\":";
        json::appendString(out, *warning);
    }
    out += '}';
    writeJSON(reply, std::move(out));
    return reply;
}

Reply handleBackupDownload(Server& server, const Request& request) {
    Reply reply;
    const std::string_view name = std::string_view(request.path).substr(backupPathPrefix.size());
    if (!isListedBackup(server, name)) {
        notFound(reply);
        return reply;
    }
    // Backups are replaced only by a rename, so this reads one whole version.
    platform::ReadResult read = platform::readFile(platform::joinPath(server.backups->dir, std::string(name)));
    if (read.notFound) {
        notFound(reply);
        return reply;
    }
    if (read.error) {
        errorReply(reply, read.error.text(), 500);
        return reply;
    }
    return attachment(std::move(read.bytes), *backupDay(name));
}

Reply handleDataDownload(Server& server, const Request&) {
    const std::string day = platform::localDay(backupClockNow(server));
    // data.json is replaced only by a rename, so this reads one whole version
    // without holding up saves.
    platform::ReadResult read = platform::readFile(server.dataFile);
    if (read.notFound) {
        // Nothing saved yet: the file a first save would write.
        std::lock_guard<std::mutex> lock(server.mu);
        return attachment(encodeStore(server.data), day);
    }
    if (read.error) {
        Reply reply;
        errorReply(reply, read.error.text(), 500);
        return reply;
    }
    return attachment(std::move(read.bytes), day);
}
