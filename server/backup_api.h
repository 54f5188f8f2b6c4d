#pragma once
// The backup endpoints: the list of automatic backups, downloads of a backup or
// of the current data.json, and restoring a backup or an uploaded document.
// Plain functions of a fully read request; the route table wraps them with the
// guard.
#include <cstddef>
#include <string_view>

#include "http_types.h"
#include "server.h"

Reply handleBackups(Server& server, const Request& request);         // GET /api/backups
Reply handleBackupDownload(Server& server, const Request& request);  // GET /api/backups/<name>
Reply handleDataDownload(Server& server, const Request& request);    // GET /api/backup
Reply handleRestoreBackup(Server& server, const Request& request);   // POST /api/restore/<name>
Reply handleRestoreUpload(Server& server, const Request& request);   // POST /api/restore

inline constexpr std::string_view backupPathPrefix = "/api/backups/";
inline constexpr std::string_view restorePathPrefix = "/api/restore/";
// An uploaded data.json: a full history is about 25 MB.
inline constexpr std::size_t restoreLimit = std::size_t(64) << 20;
