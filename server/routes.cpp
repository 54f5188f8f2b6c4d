// The route table of the local app server.
#include "api.h"
#include "backup_api.h"
#include "guard.h"
#include "pages.h"
#include "presence.h"
#include "router.h"

// Every /api row except hello and bye goes through auth. A refuse row reads at most its limit and
// refuses a longer body. A prefix row reads only the first bytes of its limit and ignores the
// rest.
Router makeRouter() {
    using Kind = BodyPolicy::Kind;
    // Used by the rows whose body is never read, so it carries no byte limit.
    const BodyPolicy none{.kind = Kind::none};
    // Rows with mayBlock false run on the I/O thread: the page, the icon, hello, heartbeat and
    // bye. The two prefix rows answer only paths that have a name after the prefix's closing
    // slash. POST and DELETE share /api/counts, so any other method there gets 405.
    return Router({
        {.method = "GET", .path = "/", .handler = handleIndex, .body = none, .mayBlock = false},
        {.method = "GET", .path = "/favicon.ico", .handler = handleIcon, .body = none, .mayBlock = false},
        {.method = "GET", .path = "/api/hello", .handler = handleHello, .body = none, .mayBlock = false},
        {.method = "GET", .path = "/api/state", .handler = auth(handleState), .body = none, .mayBlock = true},
        {.method = "PUT",
         .path = "/api/settings",
         .handler = auth(handleSettings),
         .body = {.kind = Kind::refuse, .bytes = objectLimit},
         .mayBlock = true},
        {.method = "PUT",
         .path = "/api/draft",
         .handler = auth(handleDraft),
         .body = {.kind = Kind::refuse, .bytes = draftLimit},
         .mayBlock = true},
        {.method = "POST",
         .path = "/api/counts",
         .handler = auth(handleAddCount),
         .body = {.kind = Kind::refuse, .bytes = objectLimit},
         .mayBlock = true},
        {.method = "DELETE", .path = "/api/counts", .handler = auth(handleDeleteCount), .body = none, .mayBlock = true},
        {.method = "GET", .path = "/api/backups", .handler = auth(handleBackups), .body = none, .mayBlock = true},
        {.method = "GET",
         .path = std::string(backupPathPrefix),
         .handler = auth(handleBackupDownload),
         .body = none,
         .mayBlock = true,
         .prefix = true},
        {.method = "GET", .path = "/api/backup", .handler = auth(handleDataDownload), .body = none, .mayBlock = true},
        {.method = "POST",
         .path = "/api/restore",
         .handler = auth(handleRestoreUpload),
         .body = {.kind = Kind::refuse, .bytes = restoreLimit},
         .mayBlock = true},
        {.method = "POST",
         .path = std::string(restorePathPrefix),
         .handler = auth(handleRestoreBackup),
         .body = none,
         .mayBlock = true,
         .prefix = true},
        {.method = "POST",
         .path = "/api/heartbeat",
         .handler = auth(handleHeartbeat),
         .body = {.kind = Kind::prefix, .bytes = heartbeatBodyLimit},
         .mayBlock = false},
        {.method = "POST",
         .path = "/api/bye",
         .handler = handleBye,
         .body = {.kind = Kind::prefix, .bytes = byeBodyLimit},
         .mayBlock = false},
    });
}
