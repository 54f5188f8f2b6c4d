// Scanning and validation: the validating scanners, and the passes that walk
// a text's structure without building anything (isValid, firstValueLength,
// objectMembers, arrayElements).
#include "json.h"

#include <utility>

#include "json_internal.h"

namespace json {

namespace detail {

// A text that ends too early is not valid anywhere.

const char* scanString(const char* p, const char* end) {
    for (;;) {
        p = skipPlain(p, end, kValidateStop,
                      [](std::uint64_t w) { return anyEqual(w, '"') | anyEqual(w, '\\') | anyBelow(w, 0x20); });
        if (p == end) return nullptr;
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"') return p + 1;
        if (c < 0x20) return nullptr;
        // A backslash.
        if (end - p < 2) return nullptr;
        switch (p[1]) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't': p += 2; break;
            case 'u':
                if (end - p < 6) return nullptr;
                for (int i = 2; i < 6; ++i) {
                    if (!isHex(static_cast<unsigned char>(p[i]))) return nullptr;
                }
                p += 6;
                break;
            default: return nullptr;
        }
    }
}

const char* scanNumber(const char* p, const char* end) {
    if (p < end && *p == '-') ++p;
    if (p == end) return nullptr;
    if (*p == '0') {
        ++p;
    } else if (*p >= '1' && *p <= '9') {
        ++p;
        while (p < end && isDigit(static_cast<unsigned char>(*p))) ++p;
    } else {
        return nullptr;
    }
    if (p < end && *p == '.') {
        ++p;
        if (p == end || !isDigit(static_cast<unsigned char>(*p))) return nullptr;
        while (p < end && isDigit(static_cast<unsigned char>(*p))) ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        if (p == end || !isDigit(static_cast<unsigned char>(*p))) return nullptr;
        while (p < end && isDigit(static_cast<unsigned char>(*p))) ++p;
    }
    return p;
}

// One whole value starting at p (no white space before it); limit (at most
// maxDepth) is how many more levels of nesting are allowed. Iterative: a stack
// of open containers.
//
// The grammar is walked twice: here, and by parse() in json_tree.cpp, which
// builds the value as it goes. A change to what is valid (a token, a nesting
// rule, the depth limit) goes to both. The json fuzzer checks that parse
// refuses every text isValid refuses, and json_test's nesting table runs
// through both.
const char* scanValue(const char* p, const char* end, int limit) {
    std::array<char, maxDepth> open;  // '{' or '[' per open container
    int depth = 0;

value:
    if (p == end) return nullptr;
    switch (*p) {
        case '{':
            if (depth == limit) return nullptr;
            open[static_cast<std::size_t>(depth++)] = '{';
            p = skipSpace(p + 1, end);
            if (p < end && *p == '}') {
                ++p;
                --depth;
                goto after;
            }
            goto member;
        case '[':
            if (depth == limit) return nullptr;
            open[static_cast<std::size_t>(depth++)] = '[';
            p = skipSpace(p + 1, end);
            if (p < end && *p == ']') {
                ++p;
                --depth;
                goto after;
            }
            goto value;
        case '"': p = scanString(p + 1, end); break;
        case 't': p = scanLiteral(p, end, "true"); break;
        case 'f': p = scanLiteral(p, end, "false"); break;
        case 'n': p = scanLiteral(p, end, "null"); break;
        default: p = scanNumber(p, end); break;
    }
    if (p == nullptr) return nullptr;
    goto after;

member:  // at the name of a member
    if (p == end || *p != '"') return nullptr;
    p = scanString(p + 1, end);
    if (p == nullptr) return nullptr;
    p = skipSpace(p, end);
    if (p == end || *p != ':') return nullptr;
    p = skipSpace(p + 1, end);
    goto value;

after:  // a value has just ended
    if (depth == 0) return p;
    p = skipSpace(p, end);
    if (p == end) return nullptr;
    if (*p == ',') {
        p = skipSpace(p + 1, end);
        if (open[static_cast<std::size_t>(depth - 1)] == '{') goto member;
        goto value;
    }
    if (*p == (open[static_cast<std::size_t>(depth - 1)] == '{' ? '}' : ']')) {
        ++p;
        --depth;
        goto after;
    }
    return nullptr;
}
}  // namespace detail

using namespace detail;

bool isValid(std::string_view text, int depthLimit) {
    const char* end = text.data() + text.size();
    const char* p = skipSpace(text.data(), end);
    p = scanValue(p, end, boundedDepth(depthLimit));
    return p != nullptr && skipSpace(p, end) == end;
}

std::optional<std::size_t> firstValueLength(std::string_view bytes) {
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    const char* p = scanValue(skipSpace(begin, end), end, maxDepth);
    if (p == nullptr) return std::nullopt;
    return static_cast<std::size_t>(p - begin);
}

namespace {

// Walks the top level of a container text that starts with `open`: `item`
// takes each member or element (given its first byte, it gives the position
// after it, or nullptr), and the text must end after the closing bracket.
template <class Item>
bool walkTopLevel(std::string_view validText, char open, char close, Item item) {
    const char* end = validText.data() + validText.size();
    const char* p = skipSpace(validText.data(), end);
    if (p == end || *p != open) return false;
    p = skipSpace(p + 1, end);
    if (p < end && *p == close) {
        ++p;
    } else {
        for (;;) {
            p = item(p, end);
            if (p == nullptr) return false;
            p = skipSpace(p, end);
            if (p == end) return false;
            if (*p == close) {
                ++p;
                break;
            }
            if (*p != ',') return false;
            p = skipSpace(p + 1, end);
        }
    }
    return skipSpace(p, end) == end;
}

}  // namespace

std::optional<std::vector<Member>> objectMembers(std::string_view validText) {
    std::vector<Member> members;
    const bool whole = walkTopLevel(validText, '{', '}', [&](const char* p, const char* end) -> const char* {
        if (p == end || *p != '"') return nullptr;
        std::string name;
        p = decodeString(p + 1, end, name);
        if (p == nullptr) return nullptr;
        p = skipSpace(p, end);
        if (p == end || *p != ':') return nullptr;
        const char* start = skipSpace(p + 1, end);
        p = scanValue(start, end, maxDepth - 1);
        if (p == nullptr) return nullptr;
        members.emplace_back(std::move(name), std::string_view(start, static_cast<std::size_t>(p - start)));
        return p;
    });
    if (!whole) return std::nullopt;
    return members;
}

std::optional<std::vector<std::string_view>> arrayElements(std::string_view validText) {
    std::vector<std::string_view> elements;
    const bool whole = walkTopLevel(validText, '[', ']', [&](const char* start, const char* end) -> const char* {
        const char* p = scanValue(start, end, maxDepth - 1);
        if (p != nullptr) elements.emplace_back(start, static_cast<std::size_t>(p - start));
        return p;
    });
    if (!whole) return std::nullopt;
    return elements;
}

}  // namespace json
