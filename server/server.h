#pragma once
// The one shared record of the running server. Fields set during start-up are
// read-only afterwards; `mu` guards the stored data and every write of data.json
// and draft.json, `cmu` guards the window list. No task holds both at once.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One stored value (the settings or a count record). Stored values never change,
// so what depends only on their bytes is worked out once, when they arrive.
struct StoredValue {
    std::string compact;            // compact form with the five escapes: the state reply's bytes
    std::string laidOut;            // its lines in the data.json layout, at its depth there (settings 1, records 2)
    std::optional<std::string> id;  // a record's "id" text, when it has one
};
using StoredPtr = std::shared_ptr<const StoredValue>;
using RecordList = std::shared_ptr<const std::vector<StoredPtr>>;

struct AppData {
    std::optional<StoredPtr> settings;                                     // absent until first saved
    RecordList counts = std::make_shared<const std::vector<StoredPtr>>();  // oldest first
};

using MonoClock = std::chrono::steady_clock;

struct Backups;  // backup.h

struct Server {
    std::int64_t port = 0;
    std::string token;
    std::string dir;
    std::string dataFile;
    std::string draftFile;

    std::mutex mu;
    AppData data;
    // The automatic backups of data.json; their list is under mu. Absent when
    // the server keeps none (tests of other concerns).
    std::shared_ptr<Backups> backups;

    std::mutex cmu;
    std::map<std::string, MonoClock::time_point> clients;
    bool everSeen = false;
    std::optional<MonoClock::time_point> emptySince;

    MonoClock::time_point started{};
};

inline constexpr std::int64_t preferredPort = 47321;
inline constexpr const char* probeReplyText = "tillsheet/1";
