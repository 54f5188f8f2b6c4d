// A posted count record on its way in: readObject's checks, then the
// re-encoding with the server's id and time stamp, sorted members at every
// level, and the id that the delete rule reads back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_check.h"
#include "guard.h"
#include "json.h"
#include "record.h"
#include "store.h"

namespace {

const std::string newId = "0123456789abcdef";
constexpr long long nowMs = 1700000000123;

// Members in strictly ascending byte order of their names, at every level.
void checkSorted(std::string_view validText) {
    if (auto members = json::objectMembers(validText)) {
        for (std::size_t i = 1; i < members->size(); ++i) FUZZ_CHECK((*members)[i - 1].first < (*members)[i].first);
        for (const auto& [name, value] : *members) checkSorted(value);
    } else if (auto elements = json::arrayElements(validText)) {
        for (std::string_view element : *elements) checkSorted(element);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Request request;
    request.method = "POST";
    request.body.assign(reinterpret_cast<const char*>(data), size);

    Reply reply;
    const std::optional<std::string_view> body = readObject(reply, request, objectLimit);
    if (!body) {
        if (size > objectLimit) {
            FUZZ_CHECK(reply.status == 413 && reply.body == "too large\n" && reply.close);
        } else {
            FUZZ_CHECK(reply.status == 400);
            const std::string_view trimmed = json::trimSpace(request.body);
            // A valid object is refused only for being nested deeper than a stored value may be.
            const bool object = !trimmed.empty() && trimmed.front() == '{' && json::isValid(trimmed);
            FUZZ_CHECK(reply.body == (object ? "too deeply nested\n" : "expected a JSON object\n"));
            if (object) FUZZ_CHECK(fuzz::nestingDepth(trimmed) > static_cast<std::size_t>(storedDepth));
        }
        return 0;
    }
    FUZZ_CHECK(!body->empty() && body->front() == '{' && json::isValid(*body));
    FUZZ_CHECK(json::trimSpace(*body) == *body);
    FUZZ_CHECK(fuzz::nestingDepth(*body) <= static_cast<std::size_t>(storedDepth));

    Result<std::string> encoded = encodeRecord(*body, newId, nowMs);
    if (!encoded) {
        // Only a body the generic parse cannot hold (a number out of range) is a bad record.
        Result<json::Value> parsed = json::parse(*body);
        FUZZ_CHECK(!parsed);
        return 0;
    }
    const std::string& record = encoded.value;
    FUZZ_CHECK(json::isValid(record));
    FUZZ_CHECK(json::compact(record) == record);
    // The server's members go on top, so the record is no deeper than the body
    // and loads again from data.json.
    FUZZ_CHECK(fuzz::nestingDepth(record) <= fuzz::nestingDepth(*body));
    checkSorted(record);

    // The server's id replaces any sent under that exact name; a time stamp is
    // there, the page's own when it sent one.
    auto members = json::objectMembers(record);
    FUZZ_CHECK(members);
    bool sawId = false, sawTs = false, otherIdSpelling = false;
    for (const auto& [name, value] : *members) {
        if (name == "id") {
            sawId = true;
            FUZZ_CHECK(value == "\"" + newId + "\"");
        } else if (json::nameEqualFold(name, "id")) {
            otherIdSpelling = true;
        }
        if (name == "ts") sawTs = true;
    }
    FUZZ_CHECK(sawId && sawTs);

    // The delete rule finds the record by that id, unless another spelling of
    // the name holds something that is not a text.
    const std::optional<std::string> readBack = recordId(record);
    if (!otherIdSpelling)
        FUZZ_CHECK(readBack == newId);
    else
        FUZZ_CHECK(!readBack || *readBack == newId);
    FUZZ_CHECK(makeRecordFromCompact(record)->id == readBack);

    // Encoding a stored record again changes nothing: numbers read back to the
    // same doubles, texts to the same escapes, the time stamp is kept.
    Result<std::string> twice = encodeRecord(record, newId, nowMs + 1);
    FUZZ_CHECK(twice && twice.value == record);
    return 0;
}
