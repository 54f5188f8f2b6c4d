// UTF-8 and case folding: decoding strings, trimming Unicode white space, and
// comparing member names under simple case folding.
#include "json.h"

#include <algorithm>
#include <iterator>

#include "json_fold_table.h"
#include "json_internal.h"

namespace json {

namespace detail {

namespace {

inline bool readU4(const char* p, const char* end, char32_t& value) {
    if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return false;
    char32_t v = 0;
    for (int i = 2; i < 6; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (!isHex(c)) return false;
        v = (v << 4) | static_cast<char32_t>(hexValue(c));
    }
    value = v;
    return true;
}

}  // namespace

const char* decodeString(const char* p, const char* end, std::string& out) {
    const char* run = p;
    for (;;) {
        p = skipPlain(p, end, kDecodeStop, [](std::uint64_t w) {
            return anyEqual(w, '"') | anyEqual(w, '\\') | anyBelow(w, 0x20) | (w & kHighs);
        });
        if (p == end) return nullptr;
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            char32_t cp;
            const int n =
                decodeUtf8(reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(end), cp);
            if (n > 0) {
                p += n;  // valid: stays part of the run
                continue;
            }
            out.append(run, p);
            out += kReplacement;
            run = ++p;
            continue;
        }
        if (c == '"') {
            out.append(run, p);
            return p + 1;
        }
        if (c < 0x20) return nullptr;
        // A backslash.
        out.append(run, p);
        if (end - p < 2) return nullptr;
        switch (p[1]) {
            case '"':
                out += '"';
                p += 2;
                break;
            case '\\':
                out += '\\';
                p += 2;
                break;
            case '/':
                out += '/';
                p += 2;
                break;
            case 'b':
                out += '\b';
                p += 2;
                break;
            case 'f':
                out += '\f';
                p += 2;
                break;
            case 'n':
                out += '\n';
                p += 2;
                break;
            case 'r':
                out += '\r';
                p += 2;
                break;
            case 't':
                out += '\t';
                p += 2;
                break;
            case 'u': {
                char32_t unit;
                if (!readU4(p, end, unit)) return nullptr;
                p += 6;
                if (unit >= 0xD800 && unit <= 0xDFFF) {
                    char32_t low;
                    if (unit <= 0xDBFF && readU4(p, end, low) && low >= 0xDC00 && low <= 0xDFFF) {
                        p += 6;
                        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    } else {
                        out += kReplacement;  // the next escape, if any, is read on its own
                    }
                } else {
                    appendUtf8(out, unit);
                }
                break;
            }
            default: return nullptr;
        }
        run = p;
    }
}

}  // namespace detail

using namespace detail;

namespace {

// The fold of one code point: ASCII directly, the rest from the generated runs.
char32_t foldRune(char32_t c) {
    if (c < 0x41) return c;
    if (c <= 0x7F) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    const FoldRun* it = std::upper_bound(std::begin(kFoldRuns), std::end(kFoldRuns), c,
                                         [](char32_t v, const FoldRun& r) { return v < r.first; });
    if (it == std::begin(kFoldRuns)) return c;
    --it;
    if (c > it->last || (c - it->first) % static_cast<char32_t>(it->stride) != 0) return c;
    return static_cast<char32_t>(static_cast<long>(c) + it->delta);
}

// Reads one rune the lenient way names are compared: a byte that is not valid
// UTF-8 counts as U+FFFD on its own.
inline char32_t nextRune(std::string_view s, std::size_t& i) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    char32_t cp;
    const int n = decodeUtf8(p, reinterpret_cast<const unsigned char*>(s.data()) + s.size(), cp);
    if (n == 0) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<std::size_t>(n);
    return cp;
}

}  // namespace

std::string_view trimSpace(std::string_view bytes) {
    // Unicode white space, as UTF-8: the ASCII blanks and line breaks (with
    // vertical tab and form feed), U+0085, U+00A0, U+1680, U+2000 to U+200A,
    // U+2028, U+2029, U+202F, U+205F and U+3000.
    auto leading = [](std::string_view s) -> std::size_t {
        const auto* u = reinterpret_cast<const unsigned char*>(s.data());
        const std::size_t n = s.size();
        if (n == 0) return 0;
        const unsigned c = u[0];
        if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
        if (c == 0xC2 && n >= 2 && (u[1] == 0x85 || u[1] == 0xA0)) return 2;
        if (n < 3) return 0;
        if (c == 0xE1 && u[1] == 0x9A && u[2] == 0x80) return 3;
        if (c == 0xE2 && u[1] == 0x80 && (u[2] <= 0x8A || u[2] == 0xA8 || u[2] == 0xA9 || u[2] == 0xAF) && u[2] >= 0x80)
            return 3;
        if (c == 0xE2 && u[1] == 0x81 && u[2] == 0x9F) return 3;
        if (c == 0xE3 && u[1] == 0x80 && u[2] == 0x80) return 3;
        return 0;
    };
    auto trailing = [&leading](std::string_view s) -> std::size_t {
        const std::size_t n = s.size();
        if (n == 0) return 0;
        const unsigned c = static_cast<unsigned char>(s[n - 1]);
        if (c < 0x80) return (c == ' ' || (c >= '\t' && c <= '\r')) ? 1 : 0;
        // The last rune starts at the last byte that is not a continuation byte.
        if (n >= 2 && leading(s.substr(n - 2)) == 2) return 2;
        if (n >= 3 && leading(s.substr(n - 3)) == 3) return 3;
        return 0;
    };
    for (std::size_t k; (k = leading(bytes)) != 0;) bytes.remove_prefix(k);
    for (std::size_t k; (k = trailing(bytes)) != 0;) bytes.remove_suffix(k);
    return bytes;
}

bool nameEqualFold(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const unsigned char ca = static_cast<unsigned char>(a[i]);
        const unsigned char cb = static_cast<unsigned char>(b[j]);
        if (ca < 0x80 && cb < 0x80) {  // the common case
            if (ca != cb && foldRune(ca) != foldRune(cb)) return false;
            ++i;
            ++j;
            continue;
        }
        const char32_t ra = nextRune(a, i);
        const char32_t rb = nextRune(b, j);
        if (ra != rb && foldRune(ra) != foldRune(rb)) return false;
    }
    return i == a.size() && j == b.size();
}

}  // namespace json
