#pragma once
// Automatic backups of data.json: one copy a local day in the "backups" folder
// of the data folder, made just before the first replacement of data.json that
// day, or at start-up when the newest copy is more than a day old. The newest
// 14 are kept. A backup that fails never fails the save it came before: it is
// written to error.log as a warning and told once to the page.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server.h"

// Milliseconds since the Unix epoch. The backups take the time from here, so
// tests can run through days.
using WallClock = std::function<long long()>;

struct BackupEntry {
    std::string name;          // "data-YYYY-MM-DD.json"
    std::uint64_t size = 0;    // bytes
    long long timeMillis = 0;  // when it was written
    // The number of count records in it: known for a copy made by this run,
    // read once on the first listing for one found on disk.
    std::optional<std::size_t> counts;
    bool unreadable = false;  // read, and not a store
};

struct Backups {
    std::string dir;       // <data folder>/backups
    std::string errorLog;  // <data folder>/error.log
    WallClock clock;

    // Under server.mu:
    std::vector<BackupEntry> list;          // newest first
    std::string triedDay;                   // local day of the last copy made or tried
    std::optional<std::string> unreported;  // a failure the page has not been told of

    // One reading of unknown counts at a time. Taken before mu, never under it.
    std::mutex reading;
};

inline constexpr std::size_t keptBackups = 14;
inline constexpr long long dayMillis = 24LL * 60 * 60 * 1000;

// "data-YYYY-MM-DD.json" for a local day "YYYY-MM-DD", and back: the day of a
// backup's file name, nullopt for any other name.
std::string backupName(const std::string& day);
std::optional<std::string> backupDay(std::string_view name);

// Start-up, after load: finds the backups on disk and makes one when data.json
// exists and there is none from the last day. Takes no lock.
void openBackups(Server& server, WallClock clock);

// Called just before data.json is replaced: the day's copy of the current
// data.json, if none was made or tried this local day. Never fails the caller.
// Caller holds mu; server.data must still mirror data.json.
void backupBeforeReplaceLocked(Server& server);

// What a data.json text holds by the loader's rules, without keeping it: the
// number of count records, or why it is not a store.
struct StoreShape {
    std::optional<std::size_t> counts;
    std::string problem;  // when counts is absent
};
StoreShape inspectStore(std::string_view bytes);

// True when `name` is exactly the file name of a listed backup. Takes mu. A
// name is only ever looked up here, never used as a path before it matched.
bool isListedBackup(Server& server, std::string_view name);

// The current clock of a server's backups, the system's when it keeps none.
long long backupClockNow(const Server& server);
