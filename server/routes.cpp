// The route table of the local app server.
#include "api.h"
#include "backup_api.h"
#include "pages.h"
#include "presence.h"
#include "router.h"

namespace {
// At most this much of a heartbeat or farewell body is read; the rest never is.
constexpr std::size_t heartbeatLimit = 1024;
constexpr std::size_t farewellLimit = 512;
}  // namespace

Router makeRouter() {
    using Kind = BodyPolicy::Kind;
    const BodyPolicy none{Kind::none, 0};
    return Router({
        {"GET", "/", handleIndex, none, false},
        {"GET", "/favicon.ico", handleIcon, none, false},
        {"GET", "/api/hello", handleHello, none, false},
        {"GET", "/api/state", auth(handleState), none, true},
        {"PUT", "/api/settings", auth(handleSettings), {Kind::refuse, objectLimit}, true},
        {"PUT", "/api/draft", auth(handleDraft), {Kind::refuse, draftLimit}, true},
        {"POST", "/api/counts", auth(handleAddCount), {Kind::refuse, objectLimit}, true},
        {"DELETE", "/api/counts", auth(handleDeleteCount), none, true},
        {"GET", "/api/backups", auth(handleBackups), none, true},
        {"GET", std::string(backupPathPrefix), auth(handleBackupDownload), none, true, true},
        {"GET", "/api/backup", auth(handleDataDownload), none, true},
        {"POST", "/api/restore", auth(handleRestoreUpload), {Kind::refuse, restoreLimit}, true},
        {"POST", std::string(restorePathPrefix), auth(handleRestoreBackup), none, true, true},
        {"POST", "/api/heartbeat", auth(handleHeartbeat), {Kind::prefix, heartbeatLimit}, false},
        {"POST", "/api/bye", handleBye, {Kind::prefix, farewellLimit}, false},
    });
}
