#pragma once
// Count records as the server sees them: it only ever touches "id" and "ts".
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

// Re-encodes a posted record (one JSON object): every number read as a double,
// "id" set to the given id, "ts" added with nowMs when absent, members sorted at
// every level. A body nested deeper than a stored value may be is refused too.
// An error means "bad record".
Result<std::string> encodeRecord(std::string_view body, const std::string& id, long long nowMs);

// The record's "id" as the delete rule reads it: the record parsed as an object,
// the member named id without regard to case (the last one counts) read as text.
// nullopt when the record is not an object or has no text id.
std::optional<std::string> recordId(std::string_view recordText);

// The "id" of a JSON object text, read as records and heartbeat bodies name
// theirs: every member named id without regard to case is read in turn, a null
// leaves what an earlier one gave. An error when the text is not an object or
// an id is neither text nor null; no value when none is text.
Result<std::optional<std::string>> objectId(std::string_view objectText);
