#include "record.h"

#include <cstdint>
#include <utility>
#include <variant>

#include "json.h"
#include "store.h"
#include "text.h"

Result<std::string> encodeRecord(std::string_view body, const std::string& id, long long nowMs) {
    // The id and time stamp go at the top level, so the record is stored no
    // deeper than the body came.
    Result<json::Value> parsed = json::parse(body, storedDepth);
    if (!parsed) return Result<std::string>::fail(Error("bad record"));
    json::Value& root = parsed.value;
    auto* members = std::get_if<json::Object>(&root.v);
    if (members == nullptr) {
        json::release(std::move(root));
        return Result<std::string>::fail(Error("bad record"));
    }

    // The server's id replaces whatever the page sent under that exact name.
    auto [idMember, added] = members->try_emplace("id");
    if (!added) json::release(std::move(idMember->second));
    idMember->second.v = id;
    // A time stamp the page sent is kept as it is, null included.
    members->try_emplace("ts", json::Value{static_cast<std::int64_t>(nowMs)});

    std::string out;
    out.reserve(body.size() + body.size() / 8 + 64);
    json::write(out, root);
    json::release(std::move(root));
    return Result<std::string>::ok(std::move(out));
}

std::optional<std::string> recordId(std::string_view recordText) {
    // Reading the whole record as an object checks that all of it is valid;
    // only the id members' values are looked at, so an odd value elsewhere
    // (a number too large for a double, say) does not matter.
    auto id = objectId(recordText);
    if (!id) return std::nullopt;
    return std::move(id.value);
}

Result<std::optional<std::string>> objectId(std::string_view objectText) {
    using Id = Result<std::optional<std::string>>;
    auto members = json::objectMembers(objectText);
    if (!members) return Id::fail(Error("not an object"));
    std::optional<std::string> id;
    for (const auto& [name, raw] : *members) {
        if (!json::nameEqualFold(name, "id")) continue;
        const std::string_view value = text::trimJsonSpace(raw);
        if (value == "null") continue;
        if (value.empty() || value.front() != '"') return Id::fail(Error("id is not a text"));
        Result<json::Value> parsed = json::parse(value);
        auto* s = std::get_if<std::string>(&parsed.value.v);
        if (!parsed || s == nullptr) return Id::fail(Error("id is not a text"));
        id = std::move(*s);
    }
    return Id::ok(std::move(id));
}
