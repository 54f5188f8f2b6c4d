/*
 * Keeps one copy of data.json per local day in the backups folder and lists what is there.
 * openBackups builds the shared Backups state at start-up from a directory listing and may copy at
 * once; backupBeforeReplaceLocked then copies at most once per day, just before a save, with mu
 * held. Each new copy goes through makeBackup, which records it in the newest-first list and then
 * prunes the oldest. Failures are written to error.log and kept in unreported; they never stop the
 * save that triggered them.
 */
#include "backup.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "json.h"
#include "platform/platform.h"
#include "store.h"
#include "text.h"

namespace {

constexpr std::string_view namePrefix = "data-";
constexpr std::string_view nameSuffix = ".json";

// Newest first: the names carry their day in sortable form.
void sortNewestFirst(std::vector<BackupEntry>& list) {
    // Comparing names is enough because the day inside each name sorts in the same order as the
    // dates it stands for.
    std::sort(list.begin(), list.end(), [](const BackupEntry& a, const BackupEntry& b) { return a.name > b.name; });
}

void reportFailure(Backups& backups, const std::string& text) {
    (void)platform::appendFile(backups.errorLog, platform::localTimeRFC3339() + " warning: " + text + "\n");
    // Replaces any earlier unreported text, so the page is told only of the latest failure.
    backups.unreported = text;
}

// Removes the oldest copies beyond the kept number; only called once the new
// copy is safely written. A copy that cannot be removed stays listed, and is
// tried again after the next day's copy.
void pruneLocked(Backups& backups) {
    // Pops from the back, where sorting puts the oldest. It stops at the first failed removal,
    // which leaves the list over the limit until a later copy.
    while (backups.list.size() > keptBackups) {
        const std::string path = platform::joinPath(backups.dir, backups.list.back().name);
        if (Error e = platform::removeFile(path)) {
            reportFailure(backups, "old backup not removed: " + e.text());
            return;
        }
        backups.list.pop_back();
    }
}

// Copies data.json as the backup of `day`. A missing data.json has nothing to
// keep and leaves the day untried.
void makeBackup(Server& server, const std::string& day) {
    Backups& backups = *server.backups;
    const auto current = platform::fileInfo(server.dataFile);
    // Returns before triedDay is set, so the next save that day tries again.
    if (!current) return;
    // Set before copying, so a failed copy is not retried on every save for the rest of the day.
    backups.triedDay = day;
    const std::string name = backupName(day);
    const std::string path = platform::joinPath(backups.dir, name);
    Error e = platform::makeDirs(backups.dir);
    if (!e) e = copyFileAtomic(server.dataFile, path).error;
    if (e) {
        reportFailure(backups, "backup of data.json not made: " + e.text());
        return;
    }
    BackupEntry entry;
    entry.name = name;
    entry.size = current->size;  // data.json changes only under mu, which the caller holds
    entry.timeMillis = backups.clock();
    entry.counts = server.data.counts->size();  // memory mirrors the file it copied
    // A copy with the same day's name replaces the old entry rather than being listed twice.
    std::erase_if(backups.list, [&](const BackupEntry& old) { return old.name == name; });
    backups.list.push_back(std::move(entry));
    sortNewestFirst(backups.list);
    pruneLocked(backups);
}

std::vector<BackupEntry> findBackups(Backups& backups) {
    std::vector<BackupEntry> list;
    Result<std::vector<std::string>> names = platform::listFiles(backups.dir);
    if (!names) {
        reportFailure(backups, "backups not listed: " + names.error.text());
        return list;
    }
    for (const std::string& name : names.value) {
        // Only names that backupDay accepts count as backups; other files in the folder are
        // ignored.
        if (!backupDay(name)) continue;
        const auto info = platform::fileInfo(platform::joinPath(backups.dir, name));
        if (!info) continue;
        BackupEntry entry;
        entry.name = name;
        entry.size = info->size;
        // Counts stay unknown here and are read later, outside mu, by the listing endpoint.
        entry.timeMillis = info->modifiedMillis;
        list.push_back(std::move(entry));
    }
    sortNewestFirst(list);
    return list;
}

}  // namespace

std::string backupName(const std::string& day) { return std::string(namePrefix) + day + std::string(nameSuffix); }

std::optional<std::string> backupDay(std::string_view name) {
    if (!name.starts_with(namePrefix) || !name.ends_with(nameSuffix)) return std::nullopt;
    const std::string_view day = name.substr(namePrefix.size(), name.size() - namePrefix.size() - nameSuffix.size());
    if (day.size() != 10) return std::nullopt;
    for (std::size_t i = 0; i < day.size(); ++i) {
        const bool dash = i == 4 || i == 7;
        // The day must be ten characters, with dashes at positions 4 and 7 and digits everywhere
        // else.
        if (dash ? day[i] != '-' : !std::isdigit(static_cast<unsigned char>(day[i]))) return std::nullopt;
    }
    return std::string(day);
}

void openBackups(Server& server, WallClock clock) {
    auto backups = std::make_shared<Backups>();
    backups->dir = platform::joinPath(server.dir, "backups");
    backups->errorLog = platform::joinPath(server.dir, "error.log");
    backups->clock = std::move(clock);
    backups->list = findBackups(*backups);
    server.backups = backups;

    const long long now = backups->clock();
    const std::string today = platform::localDay(now);
    long long newest = 0;
    for (const BackupEntry& entry : backups->list) {
        newest = std::max(newest, entry.timeMillis);
        // Marking today as tried means a copy already on disk is not overwritten by the first save
        // of the day.
        if (entry.name == backupName(today)) backups->triedDay = today;
    }
    // This copies when no backup exists, or when the newest was written more than 24 hours before
    // now.
    if (backups->list.empty() || now - newest > dayMillis) makeBackup(server, today);
}

void backupBeforeReplaceLocked(Server& server) {
    // A server that never opened backups makes no copies.
    if (!server.backups) return;
    const std::string today = platform::localDay(server.backups->clock());
    if (server.backups->triedDay == today) return;  // at most once a day: saves stay fast
    makeBackup(server, today);
}

StoreShape inspectStore(std::string_view bytes) {
    // The same questions, in the same order, as the loader asks.
    bytes = withoutByteOrderMark(bytes);
    if (!json::isValid(bytes)) return {std::nullopt, "not valid JSON"};
    const std::string_view document = text::trimJsonSpace(bytes);
    // A whole document of null is read as an empty store with zero records.
    if (document == "null") return {0, {}};
    const auto members = json::objectMembers(document);
    if (!members) return {std::nullopt, "not a JSON object"};
    std::optional<std::string_view> counts;
    for (const auto& [name, value] : *members)
        if (json::nameEqualFold(name, "counts")) counts = value;
    if (!counts || text::trimJsonSpace(*counts) == "null") return {0, {}};
    const auto elements = json::arrayElements(*counts);
    if (!elements) return {std::nullopt, "its counts are not a list"};
    return {elements->size(), {}};
}

bool isListedBackup(Server& server, std::string_view name) {
    if (!server.backups) return false;
    std::lock_guard<std::mutex> lock(server.mu);
    for (const BackupEntry& entry : server.backups->list)
        if (entry.name == name) return true;
    return false;
}

long long backupClockNow(const Server& server) {
    return server.backups ? server.backups->clock() : platform::unixMillis();
}
