#pragma once
// The one shared record of the running server. Fields set during start-up are
// read-only afterwards; `mu` guards the stored data and every write of data.json
// and draft.json, `cmu` guards the window list. No task holds both at once.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The stored settings value: both its forms are held, since it is one value.
struct StoredSettings {
    std::string compact;  // compact form with the five escapes: the state reply's bytes
    std::string laidOut;  // its lines in the data.json layout, at its depth there (1)
};
using SettingsPtr = std::shared_ptr<const StoredSettings>;

// One count record. Records never change, so what depends only on their bytes
// is worked out once, when they arrive. Only the laid-out form is held: every
// save writes it. The compact form the state reply sends is held once for the
// whole list (CountsText) and is made again from the layout where needed.
struct StoredRecord {
    std::string laidOut;            // its lines in the data.json layout, at its depth there (2)
    std::size_t compactSize = 0;    // the length of its compact form
    std::optional<std::string> id;  // its "id" text, when it has one
};
using StoredPtr = std::shared_ptr<const StoredRecord>;
using RecordList = std::shared_ptr<const std::vector<StoredPtr>>;

// A text that replies may still be sending: it is changed in place only when
// none is (see counts_text.h).
struct HeldText {
    std::string bytes;
    std::atomic<std::size_t> lent{0};
};

// The state reply's "counts" member for one record list: "null" for none, else
// the records' compact forms in an array.
struct CountsText {
    RecordList of;  // the list the text is of; a store with another list brings it up to date first
    std::shared_ptr<HeldText> text;
};

struct AppData {
    std::optional<SettingsPtr> settings;                                   // absent until first saved
    RecordList counts = std::make_shared<const std::vector<StoredPtr>>();  // oldest first
    CountsText countsText;                                                 // follows `counts`, under mu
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
