#pragma once
// data.json and draft.json: loading the store once at start-up, writing it back
// whole after every accepted change, and the durable write-then-replace both
// files go through.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "platform/platform.h"
#include "server.h"

// How deeply a value the server keeps (the settings, the working count, a count
// record) may be nested. None of them needs more than a few levels. Deeper ones
// are refused before anything is written: data.json indents every line by its
// depth, so its size grows with the square of the nesting, and the levels the
// file adds around a value must stay within what the loader reads back.
inline constexpr int storedDepth = 64;

// Reads data.json into server.data. A missing file is an empty store; a file
// that is not a store is set aside under ".unreadable-<local time>" and the
// store starts empty. Any other read failure, and a failure to set the
// unreadable file aside, is an error (start-up ends on it). Takes no lock.
Error load(Server& server);

// The bytes of a stored file without a leading UTF-8 byte-order mark. Older
// Windows editors put one before the text of a file they save, and a JSON
// reader may ignore it.
std::string_view withoutByteOrderMark(std::string_view bytes);

// What a data.json holds, or nothing when it is not a store (not one JSON text,
// neither an object nor null, or "counts" neither an array nor null). The one
// test of a data.json, at start-up and for a restored document alike.
std::optional<AppData> parseStore(std::string_view bytes);

// Writes server.data to dataFile in the data.json layout. Caller holds mu; on an
// error the caller puts its previous value back.
Error saveLocked(Server& server);

// Writes bytes to path + ".tmp", flushes them to stable storage and renames the
// file over path durably. On any error the file at path is as it was.
Error writeFileAtomic(const std::string& path, const std::string& bytes);
// The same for bytes held as pieces written one after another.
Error writeFileAtomic(const std::string& path, const std::vector<std::string_view>& pieces);
// The same for a copy of the file at `from`, made by the system; a missing
// source is `sourceMissing`, as platform::copyFileSynced reports it.
platform::CopyResult copyFileAtomic(const std::string& from, const std::string& to);

// The data.json bytes of a store.
std::string encodeStore(const AppData& data);

// Stored values made from bytes already accepted as one valid JSON text.
// The settings keep their member order; a record's bytes are expected to be
// valid too (as loaded, or as re-encoded from a posted body).
SettingsPtr makeSettings(std::string_view validText);
StoredPtr makeRecord(std::string_view validText);
// A record whose bytes are already compact by the writer rules (a freshly
// encoded one), so they need no compacting pass.
StoredPtr makeRecordFromCompact(std::string_view compactText);
