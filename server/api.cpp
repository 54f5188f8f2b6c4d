#include "api.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backup.h"
#include "counts_text.h"
#include "guard.h"
#include "json.h"
#include "platform/platform.h"
#include "random.h"
#include "record.h"
#include "router.h"
#include "store.h"

namespace {

const char* const okReply = "{\"ok\":true}";

// Runs a change of the store as one step: the new value is installed in its
// place, saved, and the previous one put back when the save fails, so memory
// and disk never disagree. The reply is made before mu is released.
template <class T>
Reply changeLocked(Server& server, T& place, T value, std::string okJson) {
    Reply reply;
    backupBeforeReplaceLocked(server);  // before the swap: it copies what memory still mirrors
    std::swap(place, value);            // `value` now holds the previous one
    if (Error e = saveLocked(server)) {
        place = std::move(value);
        errorReply(reply, e.text(), 500);
        return reply;
    }
    writeJSON(reply, std::move(okJson));
    return reply;
}

}  // namespace

Reply handleState(Server& server, const Request&) {
    std::optional<SettingsPtr> settings;
    std::shared_ptr<const std::string> counts;
    {
        std::lock_guard<std::mutex> lock(server.mu);
        settings = server.data.settings;
        counts = lendCountsLocked(server.data);  // unchanged for as long as the reply holds it
    }

    std::optional<std::string> draft;
    platform::ReadResult read = platform::readFile(server.draftFile);
    // Read at the readers' own limit, not that of new values: a draft kept by an
    // earlier version may be nested deeper and is still handed back.
    if (!read.error) {
        const std::string_view text = withoutByteOrderMark(read.bytes);
        if (json::isValid(text)) draft = std::string(text);
    }

    auto rest = std::make_shared<std::string>(",\"dataFile\":");
    json::appendString(*rest, server.dataFile);
    if (draft) {
        *rest += ",\"draft\":";
        json::appendCompact(*rest, *draft);
    }
    if (settings) {
        *rest += ",\"settings\":";
        *rest += (*settings)->compact;
    }
    *rest += "}\n";  // what writeJSON would add

    static const auto head = std::make_shared<const std::string>("{\"counts\":");
    Reply reply;
    reply.setHeader("Content-Type", "application/json");
    reply.bodyParts = {head, std::move(counts), std::move(rest)};
    return reply;
}

Reply handleSettings(Server& server, const Request& request) {
    Reply reply;
    std::optional<std::string_view> body = readObject(reply, request, objectLimit);
    if (!body) return reply;
    SettingsPtr fresh = makeSettings(*body);

    std::lock_guard<std::mutex> lock(server.mu);
    return changeLocked(server, server.data.settings, std::optional<SettingsPtr>(std::move(fresh)), okReply);
}

Reply handleDraft(Server& server, const Request& request) {
    Reply reply;
    std::optional<std::string_view> body = readObject(reply, request, draftLimit);
    if (!body) return reply;
    const std::string bytes(*body);

    Error e;
    {
        std::lock_guard<std::mutex> lock(server.mu);
        e = writeFileAtomic(server.draftFile, bytes);
    }
    if (e) {
        errorReply(reply, e.text(), 500);
        return reply;
    }
    writeJSON(reply, okReply);
    return reply;
}

Reply handleAddCount(Server& server, const Request& request) {
    Reply reply;
    std::optional<std::string_view> body = readObject(reply, request, objectLimit);
    if (!body) return reply;

    // Everything that depends only on this record is done before taking mu.
    const std::string id = randomHex(8);
    Result<std::string> encoded = encodeRecord(*body, id, platform::unixMillis());
    if (!encoded) {
        errorReply(reply, "bad record", 400);
        return reply;
    }
    StoredPtr record = makeRecordFromCompact(encoded.value);
    std::string answer = "{\"id\":";
    json::appendString(answer, id);
    answer += '}';

    std::lock_guard<std::mutex> lock(server.mu);
    const std::vector<StoredPtr>& current = *server.data.counts;
    const std::size_t total = current.size() + 1;
    const std::size_t drop = total > maxRecords ? total - maxRecords : 0;  // the oldest go
    auto next = std::make_shared<std::vector<StoredPtr>>();
    next->reserve(total - drop);
    next->insert(next->end(), current.begin() + static_cast<std::ptrdiff_t>(drop), current.end());
    next->push_back(std::move(record));
    return changeLocked(server, server.data.counts, RecordList(std::move(next)), std::move(answer));
}

Reply handleDeleteCount(Server& server, const Request& request) {
    Reply reply;
    std::optional<std::string> id = queryParam(request.query, "id");
    if (!id || id->empty()) {
        errorReply(reply, "missing id", 400);
        return reply;
    }

    std::lock_guard<std::mutex> lock(server.mu);
    const std::vector<StoredPtr>& current = *server.data.counts;
    auto next = std::make_shared<std::vector<StoredPtr>>();
    next->reserve(current.size());
    for (const StoredPtr& record : current) {
        if (record->id && *record->id == *id) continue;
        next->push_back(record);
    }
    // Written back even when nothing matched, so the file always mirrors memory.
    return changeLocked(server, server.data.counts, RecordList(std::move(next)), okReply);
}
