#include "counts_text.h"

#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

#include "json.h"

namespace {

// Room for a few changes more, so an addition mostly appends where it is.
std::size_t roomFor(std::size_t size) { return size + size / 64; }

// The length of a list's text: "[" and "]", the records and the commas
// between them; "null" for no records.
std::size_t textSize(const std::vector<StoredPtr>& records) {
    if (records.empty()) return 4;
    std::size_t size = 1;
    for (const StoredPtr& record : records) size += record->compactSize + 1;
    return size;
}

// A reply that was lent the text has let go of it only when its release is
// seen here, so writing into the text cannot race with the sending of it.
bool noneSending(const HeldText& held) { return held.lent.load(std::memory_order_acquire) == 0; }

std::shared_ptr<HeldText> heldText(std::string bytes) {
    auto held = std::make_shared<HeldText>();
    held->bytes = std::move(bytes);
    return held;
}

}  // namespace

void followCountsLocked(AppData& data) {
    CountsText& counts = data.countsText;
    if (counts.text && counts.of == data.counts) return;
    static const std::vector<StoredPtr> noRecords;
    const std::vector<StoredPtr>& previous = counts.text && counts.of ? *counts.of : noRecords;
    const std::vector<StoredPtr>& next = *data.counts;

    const bool inPlace = counts.text && noneSending(*counts.text);
    std::shared_ptr<HeldText> target = inPlace ? counts.text : std::make_shared<HeldText>();
    std::string& out = target->bytes;
    const std::size_t size = textSize(next);
    if (inPlace) {
        if (size > out.capacity()) out.reserve(roomFor(size));
    } else {
        out.reserve(size);
        out += '[';
    }

    // The records of the previous list that the new one keeps, in order, are
    // its first ones; their bytes are moved up over the records left out.
    std::size_t kept = 0;
    std::size_t write = 1;  // after the "["
    std::size_t read = 1;
    for (const StoredPtr& record : previous) {
        const std::size_t n = record->compactSize;
        if (kept < next.size() && next[kept] == record) {
            if (inPlace) {
                if (kept > 0) out[write++] = ',';
                if (write != read) std::memmove(out.data() + write, out.data() + read, n);
                write += n;
            } else {
                if (kept > 0) out += ',';
                out.append(counts.text->bytes, read, n);
            }
            ++kept;
        }
        read += n + 1;
    }
    if (inPlace) {
        out.resize(write);
        out[0] = '[';  // the text was "null" when the previous list was empty
    }

    // The rest are new to the text.
    for (std::size_t i = kept; i < next.size(); ++i) {
        if (i > 0) out += ',';
        json::appendCompact(out, next[i]->laidOut);
    }
    if (next.empty())
        out = "null";
    else
        out += ']';
    counts.text = std::move(target);
    counts.of = data.counts;
}

std::shared_ptr<const std::string> lendCountsLocked(AppData& data) {
    followCountsLocked(data);
    std::shared_ptr<HeldText> held = data.countsText.text;
    held->lent.fetch_add(1, std::memory_order_relaxed);  // under mu, as every check of it is
    return {&held->bytes, [held](const std::string*) { held->lent.fetch_sub(1, std::memory_order_release); }};
}

CountsText countsTextOf(RecordList list, std::string text) {
    return CountsText{std::move(list), heldText(std::move(text))};
}
