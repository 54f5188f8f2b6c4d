#include "store.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "json.h"
#include "platform/platform.h"
#include "record.h"
#include "text.h"

namespace {

constexpr int settingsDepth = 1;  // "settings" is a member of the top object
constexpr int recordDepth = 2;    // records are elements of the "counts" array

// Values were once kept up to this depth; a data.json written then must still
// load, whatever today's limit on new values.
constexpr int earlierStoredDepth = 10000;
static_assert(json::maxDepth >= std::max(storedDepth, earlierStoredDepth) + recordDepth,
              "every data.json the store could have written must load again");

// Stored values are made from scratch buffers that keep their room from one
// value to the next, then copied out at their exact size: thousands of them
// are held for the life of the process, and fresh memory is what start-up
// spends most of its time on.
struct Scratch {
    std::string compact;
    std::string laidOut;
};
thread_local Scratch scratch;

StoredPtr makeStored(std::string compactText, int depth, bool withId) {
    StoredValue value;
    scratch.laidOut.clear();
    json::appendIndented(scratch.laidOut, compactText, depth);
    value.laidOut.assign(scratch.laidOut);
    if (withId) value.id = recordId(compactText);
    value.compact = std::move(compactText);
    return std::make_shared<const StoredValue>(std::move(value));
}

std::string compactExact(std::string_view validText) {
    scratch.compact.clear();
    json::appendCompact(scratch.compact, validText);
    return std::string(scratch.compact);
}

// Makes the stored records of a loaded list. A full history is tens of
// thousands of records, each compacted, laid out and read for its id: the work
// is shared among a few threads, since start-up waits for it.
void makeRecords(const std::vector<std::string_view>& elements, std::vector<StoredPtr>& out) {
    out.resize(elements.size());
    auto work = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) out[i] = makeRecord(elements[i]);
    };
    constexpr std::size_t minPerThread = 2000;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t parts =
        std::clamp<std::size_t>(elements.size() / minPerThread, 1, std::min<std::size_t>(cores, 4));
    const std::size_t each = (elements.size() + parts - 1) / parts;
    std::vector<std::thread> helpers;
    std::size_t from = each;  // this thread takes the first part
    for (; from < elements.size(); from += each) {
        const std::size_t to = std::min(elements.size(), from + each);
        try {
            helpers.emplace_back(work, from, to);
        } catch (const std::system_error&) {
            break;  // no thread to be had: this thread does the rest
        }
    }
    work(0, std::min(elements.size(), each));
    for (std::thread& t : helpers) t.join();
    if (from < elements.size()) work(from, elements.size());
}

}  // namespace

std::optional<AppData> parseStore(std::string_view bytes) {
    bytes = withoutByteOrderMark(bytes);
    if (!json::isValid(bytes)) return std::nullopt;
    const std::string_view document = text::trimJsonSpace(bytes);
    AppData data;
    if (document == "null") return data;
    auto members = json::objectMembers(document);
    if (!members) return std::nullopt;

    std::optional<std::string_view> settings;
    std::optional<std::string_view> counts;
    for (const auto& [name, value] : *members) {
        if (json::nameEqualFold(name, "settings"))
            settings = value;
        else if (json::nameEqualFold(name, "counts"))
            counts = value;
    }

    auto list = std::make_shared<std::vector<StoredPtr>>();
    if (counts && text::trimJsonSpace(*counts) != "null") {
        auto elements = json::arrayElements(*counts);
        if (!elements) return std::nullopt;
        makeRecords(*elements, *list);
    }
    if (settings) data.settings = makeSettings(*settings);
    data.counts = std::move(list);
    return data;
}

StoredPtr makeSettings(std::string_view validText) { return makeStored(compactExact(validText), settingsDepth, false); }

StoredPtr makeRecord(std::string_view validText) { return makeStored(compactExact(validText), recordDepth, true); }

StoredPtr makeRecordFromCompact(std::string compactText) {
    return makeStored(std::move(compactText), recordDepth, true);
}

std::string_view withoutByteOrderMark(std::string_view bytes) {
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    if (bytes.substr(0, mark.size()) == mark) bytes.remove_prefix(mark.size());
    return bytes;
}

Error load(Server& server) {
    server.data = AppData{};
    platform::ReadResult read = platform::readFile(server.dataFile);
    if (read.notFound) return Error{};
    if (read.error) return read.error;

    std::optional<AppData> parsed = parseStore(read.bytes);
    if (parsed) {
        server.data = std::move(*parsed);
        return Error{};
    }

    // Keep the unreadable file for the user and start empty. If it cannot be
    // moved out of the way, the first save would overwrite it, so refuse to start.
    const std::string aside = server.dataFile + ".unreadable-" + platform::localTimeStamp();
    if (Error e = platform::renameFile(server.dataFile, aside)) {
        return Error("cannot set aside unreadable " + server.dataFile + ": " + e.text());
    }
    return Error{};
}

namespace {

// The data.json bytes of a store as pieces to be written one after another:
// the held layouts themselves, with the glue between them.
void storePieces(const AppData& data, std::vector<std::string_view>& pieces) {
    const std::vector<StoredPtr>& counts = *data.counts;
    pieces.clear();
    pieces.reserve(2 * counts.size() + 6);
    pieces.push_back("{\n");
    if (data.settings) {
        pieces.push_back("  \"settings\": ");
        pieces.push_back((*data.settings)->laidOut);
        pieces.push_back(",\n");
    }
    if (counts.empty()) {
        pieces.push_back("  \"counts\": []\n}");
        return;
    }
    pieces.push_back("  \"counts\": [\n    ");
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (i > 0) pieces.push_back(",\n    ");
        pieces.push_back(counts[i]->laidOut);
    }
    pieces.push_back("\n  ]\n}");
}

}  // namespace

std::string encodeStore(const AppData& data) {
    std::vector<std::string_view> pieces;
    storePieces(data, pieces);
    std::size_t size = 0;
    for (std::string_view piece : pieces) size += piece.size();
    std::string out;
    out.reserve(size);
    for (std::string_view piece : pieces) out += piece;
    return out;
}

Error saveLocked(Server& server) {
    // Written straight from the held layouts: a joined copy of a full history
    // would cost more time and memory than the write itself.
    std::vector<std::string_view> pieces;
    storePieces(server.data, pieces);
    return writeFileAtomic(server.dataFile, pieces);
}

Error writeFileAtomic(const std::string& path, const std::vector<std::string_view>& pieces) {
    const std::string tmp = path + ".tmp";
    if (Error e = platform::writeFileSynced(tmp, pieces)) return e;
    return platform::replaceFile(tmp, path);
}

Error writeFileAtomic(const std::string& path, const std::string& bytes) {
    return writeFileAtomic(path, std::vector<std::string_view>{bytes});
}

platform::CopyResult copyFileAtomic(const std::string& from, const std::string& to) {
    const std::string tmp = to + ".tmp";
    platform::CopyResult copied = platform::copyFileSynced(from, tmp);
    if (!copied.error) copied.error = platform::replaceFile(tmp, to);
    return copied;
}
