// data.json: whatever bytes lie in the file, load either takes them as a store
// or sets the file aside, and the backups' reading of them agrees; a store written back out loads to the same store,
// and any valid value kept as settings or as a record survives the layout unchanged.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "backup.h"
#include "counts_text.h"
#include "fuzz_check.h"
#include "json.h"
#include "store.h"

namespace fs = std::filesystem;

namespace {

struct Folder {
    fs::path path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "tillsheet-fuzz-store-XXXXXX").string();
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        path = pattern;
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

Folder& folder() {
    static Folder f;
    return f;
}

void put(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Loads bytes as data.json into a fresh server; false when the file was set aside.
bool loadBytes(Server& server, std::string_view bytes) {
    const fs::path dir = folder().path;
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
    server.dir = dir.string();
    server.dataFile = (dir / "data.json").string();
    server.draftFile = (dir / "draft.json").string();
    put(dir / "data.json", bytes);
    FUZZ_CHECK(!load(server));
    return fs::exists(dir / "data.json");
}

// The shape of the data.json layout that a reader can check line by line.
void checkLayout(const std::string& file) {
    FUZZ_CHECK(file.starts_with("{\n") && file.ends_with("\n}"));
    FUZZ_CHECK(file.find(" \n") == std::string::npos);
    std::size_t start = 0;
    while (start < file.size()) {
        std::size_t end = file.find('\n', start);
        if (end == std::string::npos) end = file.size();
        std::size_t blanks = 0;
        while (start + blanks < end && file[start + blanks] == ' ') ++blanks;
        FUZZ_CHECK(blanks % 2 == 0);
        FUZZ_CHECK(start + blanks < end);  // no empty or blank-only line
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (fuzz::nestingDepth(bytes) > fuzz::layoutDepthLimit) return 0;

    // The bytes as they might lie in data.json.
    Server first;
    if (loadBytes(first, bytes)) {
        const std::string file = encodeStore(first.data);
        checkLayout(file);
        FUZZ_CHECK(json::isValid(file));
        Server second;
        FUZZ_CHECK(loadBytes(second, file));
        FUZZ_CHECK(encodeStore(second.data) == file);
    } else {
        FUZZ_CHECK(first.data.counts->empty() && !first.data.settings);
    }

    // A backup's count, and a restore's reason for refusing, read the bytes
    // by the loader's rules: a count exactly when start-up would keep them.
    const StoreShape shape = inspectStore(bytes);
    const std::optional<AppData> parsed = parseStore(bytes);
    FUZZ_CHECK(shape.counts.has_value() == parsed.has_value());
    FUZZ_CHECK(shape.counts ? *shape.counts == parsed->counts->size() : !shape.problem.empty());

    // The bytes as a value the page stored: kept as settings and as records.
    if (json::isValid(bytes)) {
        const std::string compacted = json::compact(bytes);
        AppData data;
        data.settings = makeSettings(bytes);
        auto counts = std::make_shared<std::vector<StoredPtr>>();
        counts->push_back(makeRecord(bytes));
        counts->push_back(makeRecordFromCompact(compacted));
        data.counts = counts;
        FUZZ_CHECK((*data.settings)->compact == compacted);
        // Only the layout is held: compacting it again gives the bytes compacting the value gave.
        FUZZ_CHECK(json::compact((*counts)[0]->laidOut) == compacted && (*counts)[0]->laidOut == (*counts)[1]->laidOut);
        FUZZ_CHECK((*counts)[0]->compactSize == compacted.size() && (*counts)[1]->compactSize == compacted.size());
        FUZZ_CHECK(*lendCountsLocked(data) == "[" + compacted + "," + compacted + "]");

        const std::string file = encodeStore(data);
        checkLayout(file);
        auto members = json::objectMembers(file);
        FUZZ_CHECK(members && members->size() == 2);
        FUZZ_CHECK((*members)[0].first == "settings" && (*members)[1].first == "counts");
        FUZZ_CHECK(json::compact((*members)[0].second) == compacted);
        auto elements = json::arrayElements((*members)[1].second);
        FUZZ_CHECK(elements && elements->size() == 2);
        for (std::string_view element : *elements) FUZZ_CHECK(json::compact(element) == compacted);

        Server back;
        FUZZ_CHECK(loadBytes(back, file));
        FUZZ_CHECK(encodeStore(back.data) == file);
        FUZZ_CHECK(back.data.counts->size() == 2 && (*back.data.counts)[1]->id == (*counts)[0]->id);
        FUZZ_CHECK(*lendCountsLocked(back.data) == *lendCountsLocked(data));
    }
    return 0;
}
