#include "store.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "counts_text.h"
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

std::string_view compactInScratch(std::string_view validText) {
    scratch.compact.clear();
    json::appendCompact(scratch.compact, validText);
    return scratch.compact;
}

std::string layOut(std::string_view compactText, int depth) {
    scratch.laidOut.clear();
    json::appendIndented(scratch.laidOut, compactText, depth);
    return std::string(scratch.laidOut);
}

StoredPtr recordFromCompact(std::string_view compactText) {
    StoredRecord record;
    record.laidOut = layOut(compactText, recordDepth);
    record.compactSize = compactText.size();
    record.id = recordId(compactText);
    return std::make_shared<const StoredRecord>(std::move(record));
}

// Makes the stored records of a loaded list and the state reply's text of
// them. A full history is tens of thousands of records, each compacted, laid
// out and read for its id: the work is shared among a few threads, since
// start-up waits for it. Each thread writes the compact forms of its part one
// after another, and the parts are joined into the text.
std::string makeRecords(const std::vector<std::string_view>& elements, std::vector<StoredPtr>& out) {
    out.resize(elements.size());
    if (elements.empty()) return "null";
    constexpr std::size_t minPerThread = 2000;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t parts =
        std::clamp<std::size_t>(elements.size() / minPerThread, 1, std::min<std::size_t>(cores, 4));
    const std::size_t each = (elements.size() + parts - 1) / parts;
    std::vector<std::string> texts((elements.size() + each - 1) / each);
    auto work = [&](std::size_t part) {
        const std::size_t from = part * each;
        const std::size_t to = std::min(elements.size(), from + each);
        std::string& text = texts[part];
        std::size_t bound = to - from;  // the commas; compacting mostly shortens a record
        for (std::size_t i = from; i < to; ++i) bound += elements[i].size();
        text.reserve(bound);
        platform::preferLargePages(text.data(), text.capacity());
        for (std::size_t i = from; i < to; ++i) {
            if (i > from) text += ',';
            const std::size_t start = text.size();
            json::appendCompact(text, elements[i]);
            out[i] = recordFromCompact(std::string_view(text).substr(start));
        }
    };
    std::vector<std::thread> helpers;
    std::size_t part = 1;  // this thread takes the first part
    for (; part < texts.size(); ++part) {
        try {
            helpers.emplace_back(work, part);
        } catch (const std::system_error&) {
            break;  // no thread to be had: this thread does the rest
        }
    }
    work(0);
    for (std::thread& t : helpers) t.join();
    for (std::size_t rest = part; rest < texts.size(); ++rest) work(rest);

    std::size_t size = texts.size() + 1;
    for (const std::string& text : texts) size += text.size();
    std::string joined;
    joined.reserve(size);
    platform::preferLargePages(joined.data(), joined.capacity());
    joined += '[';
    for (std::string& text : texts) {
        if (joined.size() > 1) joined += ',';
        joined += text;
        std::string().swap(text);  // its room goes back as soon as it is copied
    }
    joined += ']';
    return joined;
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
    std::string text = "null";
    if (counts && text::trimJsonSpace(*counts) != "null") {
        auto elements = json::arrayElements(*counts);
        if (!elements) return std::nullopt;
        text = makeRecords(*elements, *list);
    }
    if (settings) data.settings = makeSettings(*settings);
    data.counts = std::move(list);
    data.countsText = countsTextOf(data.counts, std::move(text));
    return data;
}

SettingsPtr makeSettings(std::string_view validText) {
    StoredSettings settings;
    settings.compact = std::string(compactInScratch(validText));
    settings.laidOut = layOut(settings.compact, settingsDepth);
    return std::make_shared<const StoredSettings>(std::move(settings));
}

StoredPtr makeRecord(std::string_view validText) { return recordFromCompact(compactInScratch(validText)); }

StoredPtr makeRecordFromCompact(std::string_view compactText) { return recordFromCompact(compactText); }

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
