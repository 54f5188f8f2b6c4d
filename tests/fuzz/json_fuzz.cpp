// The byte-level JSON passes: validation, the first-value reader, compacting
// with the five escapes, the data.json layout and the generic parse and write.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_check.h"
#include "json.h"

namespace {

std::string written(const json::Value& value) {
    std::string out;
    json::write(out, value);
    return out;
}

// The size of an array or object as the generic parse sees it.
void checkSplits(std::string_view compactText, const json::Value& parsed) {
    if (const auto* array = std::get_if<json::Array>(&parsed.v)) {
        auto elements = json::arrayElements(compactText);
        FUZZ_CHECK(elements && elements->size() == array->size());
        for (std::string_view element : *elements) FUZZ_CHECK(json::isValid(element));
    } else if (const auto* object = std::get_if<json::Object>(&parsed.v)) {
        auto members = json::objectMembers(compactText);
        FUZZ_CHECK(members && members->size() >= object->size());
        for (const auto& [name, value] : *members) {
            FUZZ_CHECK(json::isValid(value));
            FUZZ_CHECK(object->count(name) == 1);
        }
    } else {
        FUZZ_CHECK(!json::arrayElements(compactText));
        FUZZ_CHECK(!json::objectMembers(compactText));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string_view trimmed = json::trimSpace(text);
    FUZZ_CHECK(json::trimSpace(trimmed) == trimmed);
    FUZZ_CHECK(trimmed.data() >= text.data() && trimmed.data() + trimmed.size() <= text.data() + text.size());

    const bool valid = json::isValid(text);
    const auto first = json::firstValueLength(text);
    if (first) {
        FUZZ_CHECK(*first <= size);
        FUZZ_CHECK(json::isValid(text.substr(0, *first)));
        // A valid text is one value and white space; anything else after the
        // first value makes the whole text invalid.
        FUZZ_CHECK(valid == fuzz::onlyJsonSpace(text.substr(*first)));
    } else {
        FUZZ_CHECK(!valid);
    }
    // A caller's own nesting limit refuses exactly the texts nested deeper.
    const std::size_t depth = fuzz::nestingDepth(text);
    if (!valid) {
        FUZZ_CHECK(!json::parse(text));
        FUZZ_CHECK(!json::isValid(text, static_cast<int>(std::min<std::size_t>(depth, json::maxDepth))));
        return 0;
    }
    FUZZ_CHECK(depth <= static_cast<std::size_t>(json::maxDepth));
    FUZZ_CHECK(json::isValid(text, static_cast<int>(depth)));
    if (depth > 0) {
        FUZZ_CHECK(!json::isValid(text, static_cast<int>(depth) - 1));
        FUZZ_CHECK(!json::parse(text, static_cast<int>(depth) - 1));
    }

    // Compacting: valid again, a fixed point, and no byte that a page could
    // take for markup or a line end left raw.
    const std::string compacted = json::compact(text);
    FUZZ_CHECK(json::isValid(compacted));
    FUZZ_CHECK(json::compact(compacted) == compacted);
    FUZZ_CHECK(compacted.find_first_of("<>&\t\r\n") == std::string::npos);
    FUZZ_CHECK(compacted.find("\xE2\x80\xA8") == std::string::npos);
    FUZZ_CHECK(compacted.find("\xE2\x80\xA9") == std::string::npos);
    std::string appended = "x";
    json::appendCompact(appended, text);
    FUZZ_CHECK(std::string_view(appended).substr(1) == compacted);

    // The layout only adds white space between tokens.
    for (int depth : {0, 2}) {
        if (fuzz::nestingDepth(compacted) > fuzz::layoutDepthLimit) break;
        std::string laid;
        json::appendIndented(laid, compacted, depth);
        FUZZ_CHECK(json::isValid(laid));
        FUZZ_CHECK(json::compact(laid) == compacted);
        FUZZ_CHECK(laid.empty() || laid.back() != '\n');
        FUZZ_CHECK(laid.find(" \n") == std::string::npos);
    }

    // The value stays the same through compacting, and writing it by the
    // writer rules gives a compact text that reads back to itself.
    Result<json::Value> original = json::parse(text);
    Result<json::Value> again = json::parse(compacted);
    FUZZ_CHECK(bool(original) == bool(again));
    if (original) {
        const std::string canonical = written(original.value);
        FUZZ_CHECK(canonical == written(again.value));
        FUZZ_CHECK(json::isValid(canonical));
        FUZZ_CHECK(json::compact(canonical) == canonical);
        Result<json::Value> reread = json::parse(canonical);
        FUZZ_CHECK(reread && written(reread.value) == canonical);
        checkSplits(compacted, original.value);
        json::release(std::move(reread.value));
    }
    json::release(std::move(original.value));
    json::release(std::move(again.value));
    return 0;
}
