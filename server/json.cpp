/*
 * Reads, checks and writes JSON text without recursion. scanValue checks text and parse builds a
 * Value tree, both by the same goto-driven walk over an explicit stack of open containers bounded
 * by maxDepth; release takes a deep tree apart the same way, and write emits one compactly. Inside
 * strings the checker accepts any byte from 0x20 up, while decoding and writing turn each byte
 * that is not valid UTF-8 into U+FFFD. appendCompact and appendIndented reshape already valid text
 * through RawOut, a pointer into a pre-sized string, and every string scan goes through skipPlain,
 * which tests eight bytes at a time.
 */
#include "json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

namespace json {

namespace {

// All readers are iterative, so maxDepth is not about the call stack. A caller's
// own lower limit is kept within it, since the scanner's stack is sized by it.
int boundedDepth(int depthLimit) { return std::clamp(depthLimit, 0, maxDepth); }

// ---------------------------------------------------------------------------
// Byte classes

inline bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool isHex(unsigned char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Assumes c is a hex digit, as readU4 checks with isHex first; any other byte gives a meaningless
// value. Example: 'F' gives 'F' - 'A' + 10 = 15.
inline int hexValue(unsigned char c) {
    if (c <= '9') return c - '0';
    if (c >= 'a') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Built at compile time, so the per-byte stop test in skipPlain is a single index into 256
// entries.
template <class Pred>
constexpr std::array<bool, 256> byteTable(Pred pred) {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = pred(c);
    return t;
}

// Bytes that end a plain run inside a string while validating.
constexpr auto kValidateStop = byteTable([](int c) { return c < 0x20 || c == '"' || c == '\\'; });
// ... while compacting: the end of the string, escapes, and what gets escaped.
constexpr auto kCompactStop =
    byteTable([](int c) { return c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c == 0xE2; });
// ... while laying out: only the end of the string and escapes matter.
constexpr auto kCopyStop = byteTable([](int c) { return c == '"' || c == '\\'; });
// ... while writing a held text or decoding: everything that is not plain ASCII.
constexpr auto kEscapeStop = byteTable(
    [](int c) { return c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&'; });
// Unlike kEscapeStop, '<', '>' and '&' do not stop it, since decoding keeps them as they are.
constexpr auto kDecodeStop = byteTable([](int c) { return c < 0x20 || c >= 0x80 || c == '"' || c == '\\'; });

// Eight bytes at a time: is any byte equal to b, or below n (n <= 128)? Exact as
// a yes/no answer, which is all the scanners ask before looking byte by byte.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
// The top bit of every byte; a word with any of these bits set holds a byte of 0x80 or more.
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
// memcpy gives an unaligned read without type punning. Byte order does not matter, because the
// tests only ask whether any byte matches.
inline std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}
// Subtracting n from every byte sets the top bit of each byte below n, and ~w drops bytes whose
// own top bit was already set. A borrow can wrongly flag a higher byte only after a true hit below
// it, so the yes/no answer stays exact. Example with n = 0x20: the byte 0x0A becomes 0xEA, whose
// top bit is set while 0x0A's is clear, so it is flagged.
inline std::uint64_t anyBelow(std::uint64_t w, unsigned n) { return (w - kOnes * n) & ~w & kHighs; }
// XOR turns every byte equal to b into zero, so the question becomes whether any byte is below 1.
inline std::uint64_t anyEqual(std::uint64_t w, unsigned b) { return anyBelow(w ^ (kOnes * b), 1); }

// Skips bytes that the table does not stop at; gives the first stop byte or end.
template <class Wide>
inline const char* skipPlain(const char* p, const char* end, const std::array<bool, 256>& stop, Wide wideStop) {
    while (end - p >= 8 && !wideStop(load8(p))) p += 8;
    while (p < end && !stop[static_cast<unsigned char>(*p)]) ++p;
    // The wide loop stops at the first word holding a stop byte without moving past it, and the
    // byte loop then finds the exact position and also covers the last bytes, up to seven, that do
    // not fill a word.
    return p;
}

// Only the four JSON white-space bytes; trimSpace handles the wider Unicode set.
inline const char* skipSpace(const char* p, const char* end) {
    while (p < end && isSpace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// Grows out geometrically so that many small appends stay amortised.
inline void reserveMore(std::string& out, std::size_t more) {
    // Example: with size 10 and capacity 16, asking for 20 more gives need 30, and max(30, 32) =
    // 32 is reserved.
    const std::size_t need = out.size() + more;
    if (need > out.capacity()) out.reserve(std::max(need, out.capacity() * 2));
}

// Writes straight into a string's buffer: the string is sized ahead, bytes go
// through a pointer, and finish() cuts it to what was written. Callers keep
// enough room ahead of the pointer with ensure() (the room a pass needs at most
// for the rest of its input), so single bytes need no check of their own.
class RawOut {
public:
    // The string is resized, not reserved, so writes through the pointer stay inside its size.
    // used_ marks where this pass began, so ensure can grow the string by the pass's own output.
    RawOut(std::string& s, std::size_t room) : s_(s), used_(s.size()) {
        s_.resize(used_ + room);
        w_ = s_.data() + used_;
        cap_ = s_.data() + s_.size();
    }
    RawOut(const RawOut&) = delete;
    RawOut& operator=(const RawOut&) = delete;

    // New size: what is written, plus the room asked for, plus as much again as this pass has
    // written. Example: a pass that began at 100 and has reached 150 asks for 40 and gets a size
    // of 150 + 40 + 50 = 240.
    void ensure(std::size_t room) {
        if (static_cast<std::size_t>(cap_ - w_) >= room) return;
        const std::size_t written = static_cast<std::size_t>(w_ - s_.data());
        s_.resize(written + room + (written - used_));  // doubles this pass's part
        // resize may move the buffer, so both pointers are rebuilt from the new data().
        w_ = s_.data() + written;
        cap_ = s_.data() + s_.size();
    }
    // No bounds check here: an earlier ensure, or the constructor's room, must already cover the
    // byte.
    void put(char c) { *w_++ = c; }
    void put(const char* first, const char* last) {
        const std::size_t n = static_cast<std::size_t>(last - first);
        // memcpy is skipped for an empty run, where the pointers need not be valid to pass.
        if (n != 0) std::memcpy(w_, first, n);
        w_ += n;
    }
    void fill(std::size_t n, char c) {
        std::memset(w_, c, n);
        w_ += n;
    }
    // Until this runs, the string holds unwritten room after the written bytes.
    void finish() { s_.resize(static_cast<std::size_t>(w_ - s_.data())); }

private:
    std::string& s_;
    std::size_t used_;
    char* w_;
    char* cap_;
};

// ---------------------------------------------------------------------------
// UTF-8, decoded the strict way: no overlong forms, no surrogates, nothing past
// U+10FFFF. Gives the length of the sequence at p (1 to 4) and its code point,
// or 0 when the bytes at p do not start a valid sequence.
inline int decodeUtf8(const unsigned char* p, const unsigned char* end, char32_t& cp) {
    // The caller must give p < end, since p[0] is read before any length check.
    const unsigned c0 = p[0];
    if (c0 < 0x80) {
        cp = c0;
        return 1;
    }
    // Each longer form checks left before reading its continuation bytes, so a sequence cut off by
    // the end of the text gives 0 instead of a read past end.
    const std::ptrdiff_t left = end - p;
    auto cont = [](unsigned c) { return (c & 0xC0) == 0x80; };
    // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only make overlong two-byte
    // forms, so none of them starts a sequence.
    if (c0 < 0xC2) return 0;
    if (c0 < 0xE0) {
        if (left < 2 || !cont(p[1])) return 0;
        cp = ((c0 & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (c0 < 0xF0) {
        // After 0xE0 the second byte must be at least 0xA0 to keep out overlong forms; after 0xED
        // it may be at most 0x9F, which keeps out the surrogates U+D800 to U+DFFF.
        const unsigned lo = c0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned hi = c0 == 0xED ? 0x9F : 0xBF;
        if (left < 3 || p[1] < lo || p[1] > hi || !cont(p[2])) return 0;
        cp = ((c0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return 3;
    }
    if (c0 < 0xF5) {
        // After 0xF0 the second byte must be at least 0x90 to keep out overlong forms; after 0xF4
        // it may be at most 0x8F, which keeps the code point at or below U+10FFFF.
        const unsigned lo = c0 == 0xF0 ? 0x90 : 0x80;
        const unsigned hi = c0 == 0xF4 ? 0x8F : 0xBF;
        if (left < 4 || p[1] < lo || p[1] > hi || !cont(p[2]) || !cont(p[3])) return 0;
        cp = ((c0 & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        return 4;
    }
    // Lead bytes 0xF5 and above would start code points past U+10FFFF.
    return 0;
}

// Takes code points up to U+10FFFF. Example: U+00E9 has 0xE9 >> 6 = 3 and 0xE9 & 0x3F = 0x29,
// which give the bytes 0xC3 0xA9.
inline void appendUtf8(std::string& out, char32_t cp) {
    char buf[4];
    int n;
    if (cp < 0x80) {
        buf[0] = static_cast<char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        buf[0] = static_cast<char>(0xC0 | (cp >> 6));
        buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        buf[0] = static_cast<char>(0xE0 | (cp >> 12));
        buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        buf[0] = static_cast<char>(0xF0 | (cp >> 18));
        buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    out.append(buf, static_cast<std::size_t>(n));
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// ---------------------------------------------------------------------------
// Validating scanners. Each takes the position of a token and gives the
// position after it, or nullptr when the text is not valid there (a text that
// ends too early is not valid either).

// p is just after the opening quotation mark.
const char* scanString(const char* p, const char* end) {
    for (;;) {
        p = skipPlain(p, end, kValidateStop, [](std::uint64_t w) {
            return anyEqual(w, '"') | anyEqual(w, '\\') | anyBelow(w, 0x20);
        });
        // A string that the text ends inside is invalid.
        if (p == end) return nullptr;
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"') return p + 1;
        // Raw control bytes are not allowed in JSON strings; they must be escaped.
        if (c < 0x20) return nullptr;
        // A backslash.
        if (end - p < 2) return nullptr;
        switch (p[1]) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                p += 2;
                break;
            case 'u':
                if (end - p < 6) return nullptr;
                for (int i = 2; i < 6; ++i) {
                    if (!isHex(static_cast<unsigned char>(p[i]))) return nullptr;
                }
                p += 6;
                break;
            default:
                return nullptr;
        }
    }
}

// Follows JSON's number grammar: an optional minus, then 0 or a digit run without a leading zero,
// then an optional fraction and an optional exponent, each needing at least one digit. Example:
// "-0.5e+3" is taken whole, "1." and "1e" give nullptr, and "01" stops after the 0, leaving the 1
// to the caller.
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

// Only the word itself is matched, so for "nulls" the position of the s is returned and the caller
// judges what follows.
inline const char* scanLiteral(const char* p, const char* end, std::string_view word) {
    if (static_cast<std::size_t>(end - p) < word.size()) return nullptr;
    if (std::memcmp(p, word.data(), word.size()) != 0) return nullptr;
    return p + word.size();
}

// One whole value starting at p (no white space before it); limit (at most
// maxDepth) is how many more levels of nesting are allowed. Iterative: a stack
// of open containers.
const char* scanValue(const char* p, const char* end, int limit) {
    // Sized by maxDepth, which is why limit must never exceed it.
    std::array<char, maxDepth> open;  // '{' or '[' per open container
    int depth = 0;

value:
    if (p == end) return nullptr;
    switch (*p) {
        case '{':
            // Opening a container past the limit fails. With limit 0 even an empty {} is refused,
            // so only scalars pass.
            if (depth == limit) return nullptr;
            open[static_cast<std::size_t>(depth++)] = '{';
            p = skipSpace(p + 1, end);
            // An empty container closes at once and counts as a finished value.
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
            // The first element of a non-empty array is read as a value one level deeper.
            goto value;
        case '"':
            p = scanString(p + 1, end);
            break;
        case 't':
            p = scanLiteral(p, end, "true");
            break;
        case 'f':
            p = scanLiteral(p, end, "false");
            break;
        case 'n':
            p = scanLiteral(p, end, "null");
            break;
        // Anything else must start a number; scanNumber rejects a stray byte.
        default:
            p = scanNumber(p, end);
            break;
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
    // At the top level the value is complete, and any text after it is left to the caller.
    if (depth == 0) return p;
    p = skipSpace(p, end);
    if (p == end) return nullptr;
    if (*p == ',') {
        p = skipSpace(p + 1, end);
        // The innermost open bracket decides whether a comma leads to a member name or to a value.
        if (open[static_cast<std::size_t>(depth - 1)] == '{') goto member;
        goto value;
    }
    // The closer must match the innermost opener, so "[1}" fails.
    if (*p == (open[static_cast<std::size_t>(depth - 1)] == '{' ? '}' : ']')) {
        ++p;
        --depth;
        goto after;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Decoding strings. p is just after the opening quotation mark; the decoded
// text is appended to out. Escapes are decoded, a \u escape of a lone surrogate
// gives U+FFFD, and every byte that does not belong to valid UTF-8 gives U+FFFD.

inline bool readU4(const char* p, const char* end, char32_t& value) {
    // The backslash and the u are checked here too, so the same call can test whether a second
    // escape follows for a low surrogate.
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

const char* decodeString(const char* p, const char* end, std::string& out) {
    // run marks the first byte not yet appended, so plain stretches, valid multi-byte characters
    // included, go out in one append.
    const char* run = p;
    for (;;) {
        p = skipPlain(p, end, kDecodeStop, [](std::uint64_t w) {
            return anyEqual(w, '"') | anyEqual(w, '\\') | anyBelow(w, 0x20) | (w & kHighs);
        });
        if (p == end) return nullptr;
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            char32_t cp;
            const int n = decodeUtf8(reinterpret_cast<const unsigned char*>(p),
                                     reinterpret_cast<const unsigned char*>(end), cp);
            if (n > 0) {
                p += n;  // valid: stays part of the run
                continue;
            }
            // Each bad byte is replaced on its own and decoding resumes at the next one. Example:
            // 0xE2 0x80 just before the closing quote gives two U+FFFD.
            out.append(run, p);
            out += kReplacement;
            run = ++p;
            continue;
        }
        if (c == '"') {
            out.append(run, p);
            return p + 1;
        }
        // A raw control byte fails the whole string, while a stray high byte is only replaced.
        if (c < 0x20) return nullptr;
        // A backslash.
        out.append(run, p);
        if (end - p < 2) return nullptr;
        switch (p[1]) {
            case '"': out += '"'; p += 2; break;
            case '\\': out += '\\'; p += 2; break;
            case '/': out += '/'; p += 2; break;
            case 'b': out += '\b'; p += 2; break;
            case 'f': out += '\f'; p += 2; break;
            case 'n': out += '\n'; p += 2; break;
            case 'r': out += '\r'; p += 2; break;
            case 't': out += '\t'; p += 2; break;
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
            default:
                return nullptr;
        }
        // The escape's output was appended directly, so the next plain run starts after the
        // escape.
        run = p;
    }
}

// ---------------------------------------------------------------------------
// Numbers read from their own text. Underflow gives zero of the right sign;
// overflow is an error.
bool readNumber(const char* first, const char* last, double& value) {
    double v = 0;
    const auto [ptr, ec] = std::from_chars(first, last, v);
    // Success must use the whole token, whose end scanNumber has already fixed.
    if (ec == std::errc() && ptr == last) {
        value = v;
        return true;
    }
    // Only out of range is looked into further; any other error means from_chars did not take the
    // text as a number.
    if (ec != std::errc::result_out_of_range) return false;
    // Out of range: find the decimal exponent of the leading digit to tell a
    // value too large from one too small.
    const bool negative = *first == '-';
    const char* p = first + (negative ? 1 : 0);
    // Example: "123e400" has magnitude 2 and exponent 400, summing to 402, so it is too large.
    // "0.00012e-400" has three zeros after the point, so magnitude is -4 and the sum is -404,
    // which makes it zero.
    long long magnitude = 0;  // exponent of the leading non-zero digit, before the e part
    bool seen = false;
    long long intDigits = 0;
    for (; p < last && isDigit(static_cast<unsigned char>(*p)); ++p) {
        // Zeros before the first non-zero digit are not counted, so a lone "0" never sets seen.
        if (*p != '0' || seen) {
            seen = true;
            ++intDigits;
        }
    }
    if (seen) {
        magnitude = intDigits - 1;
    } else if (p < last && *p == '.') {
        long long zeros = 0;
        for (++p; p < last && *p == '0'; ++p) ++zeros;
        if (p < last && isDigit(static_cast<unsigned char>(*p))) {
            seen = true;
            magnitude = -zeros - 1;
        }
    }
    while (p < last && *p != 'e' && *p != 'E') ++p;
    long long exponent = 0;
    if (p < last) {
        ++p;
        bool expNegative = false;
        if (p < last && (*p == '+' || *p == '-')) expNegative = *p++ == '-';
        for (; p < last; ++p) {
            // The exponent stops growing at a billion, already beyond any double's range, so a
            // very long exponent cannot overflow.
            if (exponent < 1000000000LL) exponent = exponent * 10 + (*p - '0');
        }
        if (expNegative) exponent = -exponent;
    }
    if (!seen) {  // all digits zero: cannot be out of range, but be safe
        value = negative ? -0.0 : 0.0;
        return true;
    }
    // A leading digit at 10^0 or above means a value of at least 1, which can be out of range only
    // by being too large; a sum below zero means underflow.
    if (magnitude + exponent >= 0) return false;  // too large for a double
    value = negative ? -0.0 : 0.0;
    return true;
}

// ---------------------------------------------------------------------------
// Simple case folding for member names.

struct FoldRun {
    char32_t first;
    char32_t last;
    int stride;
    int delta;
};

// Simple case folding (Unicode CaseFolding.txt, statuses C and S) as runs of
// code points {first, last, stride, delta}: a code point c in a run with
// (c - first) % stride == 0 folds to c + delta; code points outside every run
// fold to themselves. Made from the Unicode 14 character database.
constexpr FoldRun kFoldRuns[] = {
    {0x0041, 0x005A, 1, 32}, {0x00B5, 0x00B5, 1, 775}, {0x00C0, 0x00D6, 1, 32}, {0x00D8, 0x00DE, 1, 32},
    {0x0100, 0x012E, 2, 1}, {0x0132, 0x0136, 2, 1}, {0x0139, 0x0147, 2, 1}, {0x014A, 0x0176, 2, 1},
    {0x0178, 0x0178, 1, -121}, {0x0179, 0x017D, 2, 1}, {0x017F, 0x017F, 1, -268}, {0x0181, 0x0181, 1, 210},
    {0x0182, 0x0184, 2, 1}, {0x0186, 0x0186, 1, 206}, {0x0187, 0x0187, 1, 1}, {0x0189, 0x018A, 1, 205},
    {0x018B, 0x018B, 1, 1}, {0x018E, 0x018E, 1, 79}, {0x018F, 0x018F, 1, 202}, {0x0190, 0x0190, 1, 203},
    {0x0191, 0x0191, 1, 1}, {0x0193, 0x0193, 1, 205}, {0x0194, 0x0194, 1, 207}, {0x0196, 0x0196, 1, 211},
    {0x0197, 0x0197, 1, 209}, {0x0198, 0x0198, 1, 1}, {0x019C, 0x019C, 1, 211}, {0x019D, 0x019D, 1, 213},
    {0x019F, 0x019F, 1, 214}, {0x01A0, 0x01A4, 2, 1}, {0x01A6, 0x01A6, 1, 218}, {0x01A7, 0x01A7, 1, 1},
    {0x01A9, 0x01A9, 1, 218}, {0x01AC, 0x01AC, 1, 1}, {0x01AE, 0x01AE, 1, 218}, {0x01AF, 0x01AF, 1, 1},
    {0x01B1, 0x01B2, 1, 217}, {0x01B3, 0x01B5, 2, 1}, {0x01B7, 0x01B7, 1, 219}, {0x01B8, 0x01B8, 1, 1},
    {0x01BC, 0x01BC, 1, 1}, {0x01C4, 0x01C4, 1, 2}, {0x01C5, 0x01C5, 1, 1}, {0x01C7, 0x01C7, 1, 2},
    {0x01C8, 0x01C8, 1, 1}, {0x01CA, 0x01CA, 1, 2}, {0x01CB, 0x01DB, 2, 1}, {0x01DE, 0x01EE, 2, 1},
    {0x01F1, 0x01F1, 1, 2}, {0x01F2, 0x01F4, 2, 1}, {0x01F6, 0x01F6, 1, -97}, {0x01F7, 0x01F7, 1, -56},
    {0x01F8, 0x021E, 2, 1}, {0x0220, 0x0220, 1, -130}, {0x0222, 0x0232, 2, 1}, {0x023A, 0x023A, 1, 10795},
    {0x023B, 0x023B, 1, 1}, {0x023D, 0x023D, 1, -163}, {0x023E, 0x023E, 1, 10792}, {0x0241, 0x0241, 1, 1},
    {0x0243, 0x0243, 1, -195}, {0x0244, 0x0244, 1, 69}, {0x0245, 0x0245, 1, 71}, {0x0246, 0x024E, 2, 1},
    {0x0345, 0x0345, 1, 116}, {0x0370, 0x0372, 2, 1}, {0x0376, 0x0376, 1, 1}, {0x037F, 0x037F, 1, 116},
    {0x0386, 0x0386, 1, 38}, {0x0388, 0x038A, 1, 37}, {0x038C, 0x038C, 1, 64}, {0x038E, 0x038F, 1, 63},
    {0x0391, 0x03A1, 1, 32}, {0x03A3, 0x03AB, 1, 32}, {0x03C2, 0x03C2, 1, 1}, {0x03CF, 0x03CF, 1, 8},
    {0x03D0, 0x03D0, 1, -30}, {0x03D1, 0x03D1, 1, -25}, {0x03D5, 0x03D5, 1, -15}, {0x03D6, 0x03D6, 1, -22},
    {0x03D8, 0x03EE, 2, 1}, {0x03F0, 0x03F0, 1, -54}, {0x03F1, 0x03F1, 1, -48}, {0x03F4, 0x03F4, 1, -60},
    {0x03F5, 0x03F5, 1, -64}, {0x03F7, 0x03F7, 1, 1}, {0x03F9, 0x03F9, 1, -7}, {0x03FA, 0x03FA, 1, 1},
    {0x03FD, 0x03FF, 1, -130}, {0x0400, 0x040F, 1, 80}, {0x0410, 0x042F, 1, 32}, {0x0460, 0x0480, 2, 1},
    {0x048A, 0x04BE, 2, 1}, {0x04C0, 0x04C0, 1, 15}, {0x04C1, 0x04CD, 2, 1}, {0x04D0, 0x052E, 2, 1},
    {0x0531, 0x0556, 1, 48}, {0x10A0, 0x10C5, 1, 7264}, {0x10C7, 0x10C7, 1, 7264}, {0x10CD, 0x10CD, 1, 7264},
    {0x13F8, 0x13FD, 1, -8}, {0x1C80, 0x1C80, 1, -6222}, {0x1C81, 0x1C81, 1, -6221},
    {0x1C82, 0x1C82, 1, -6212}, {0x1C83, 0x1C84, 1, -6210}, {0x1C85, 0x1C85, 1, -6211},
    {0x1C86, 0x1C86, 1, -6204}, {0x1C87, 0x1C87, 1, -6180}, {0x1C88, 0x1C88, 1, 35267},
    {0x1C90, 0x1CBA, 1, -3008}, {0x1CBD, 0x1CBF, 1, -3008}, {0x1E00, 0x1E94, 2, 1}, {0x1E9B, 0x1E9B, 1, -58},
    {0x1E9E, 0x1E9E, 1, -7615}, {0x1EA0, 0x1EFE, 2, 1}, {0x1F08, 0x1F0F, 1, -8}, {0x1F18, 0x1F1D, 1, -8},
    {0x1F28, 0x1F2F, 1, -8}, {0x1F38, 0x1F3F, 1, -8}, {0x1F48, 0x1F4D, 1, -8}, {0x1F59, 0x1F5F, 2, -8},
    {0x1F68, 0x1F6F, 1, -8}, {0x1F88, 0x1F8F, 1, -8}, {0x1F98, 0x1F9F, 1, -8}, {0x1FA8, 0x1FAF, 1, -8},
    {0x1FB8, 0x1FB9, 1, -8}, {0x1FBA, 0x1FBB, 1, -74}, {0x1FBC, 0x1FBC, 1, -9}, {0x1FBE, 0x1FBE, 1, -7173},
    {0x1FC8, 0x1FCB, 1, -86}, {0x1FCC, 0x1FCC, 1, -9}, {0x1FD8, 0x1FD9, 1, -8}, {0x1FDA, 0x1FDB, 1, -100},
    {0x1FE8, 0x1FE9, 1, -8}, {0x1FEA, 0x1FEB, 1, -112}, {0x1FEC, 0x1FEC, 1, -7}, {0x1FF8, 0x1FF9, 1, -128},
    {0x1FFA, 0x1FFB, 1, -126}, {0x1FFC, 0x1FFC, 1, -9}, {0x2126, 0x2126, 1, -7517},
    {0x212A, 0x212A, 1, -8383}, {0x212B, 0x212B, 1, -8262}, {0x2132, 0x2132, 1, 28}, {0x2160, 0x216F, 1, 16},
    {0x2183, 0x2183, 1, 1}, {0x24B6, 0x24CF, 1, 26}, {0x2C00, 0x2C2F, 1, 48}, {0x2C60, 0x2C60, 1, 1},
    {0x2C62, 0x2C62, 1, -10743}, {0x2C63, 0x2C63, 1, -3814}, {0x2C64, 0x2C64, 1, -10727},
    {0x2C67, 0x2C6B, 2, 1}, {0x2C6D, 0x2C6D, 1, -10780}, {0x2C6E, 0x2C6E, 1, -10749},
    {0x2C6F, 0x2C6F, 1, -10783}, {0x2C70, 0x2C70, 1, -10782}, {0x2C72, 0x2C72, 1, 1}, {0x2C75, 0x2C75, 1, 1},
    {0x2C7E, 0x2C7F, 1, -10815}, {0x2C80, 0x2CE2, 2, 1}, {0x2CEB, 0x2CED, 2, 1}, {0x2CF2, 0x2CF2, 1, 1},
    {0xA640, 0xA66C, 2, 1}, {0xA680, 0xA69A, 2, 1}, {0xA722, 0xA72E, 2, 1}, {0xA732, 0xA76E, 2, 1},
    {0xA779, 0xA77B, 2, 1}, {0xA77D, 0xA77D, 1, -35332}, {0xA77E, 0xA786, 2, 1}, {0xA78B, 0xA78B, 1, 1},
    {0xA78D, 0xA78D, 1, -42280}, {0xA790, 0xA792, 2, 1}, {0xA796, 0xA7A8, 2, 1}, {0xA7AA, 0xA7AA, 1, -42308},
    {0xA7AB, 0xA7AB, 1, -42319}, {0xA7AC, 0xA7AC, 1, -42315}, {0xA7AD, 0xA7AD, 1, -42305},
    {0xA7AE, 0xA7AE, 1, -42308}, {0xA7B0, 0xA7B0, 1, -42258}, {0xA7B1, 0xA7B1, 1, -42282},
    {0xA7B2, 0xA7B2, 1, -42261}, {0xA7B3, 0xA7B3, 1, 928}, {0xA7B4, 0xA7C2, 2, 1}, {0xA7C4, 0xA7C4, 1, -48},
    {0xA7C5, 0xA7C5, 1, -42307}, {0xA7C6, 0xA7C6, 1, -35384}, {0xA7C7, 0xA7C9, 2, 1}, {0xA7D0, 0xA7D0, 1, 1},
    {0xA7D6, 0xA7D8, 2, 1}, {0xA7F5, 0xA7F5, 1, 1}, {0xAB70, 0xABBF, 1, -38864}, {0xFF21, 0xFF3A, 1, 32},
    {0x10400, 0x10427, 1, 40}, {0x104B0, 0x104D3, 1, 40}, {0x10570, 0x1057A, 1, 39},
    {0x1057C, 0x1058A, 1, 39}, {0x1058C, 0x10592, 1, 39}, {0x10594, 0x10595, 1, 39},
    {0x10C80, 0x10CB2, 1, 64}, {0x118A0, 0x118BF, 1, 32}, {0x16E40, 0x16E5F, 1, 32},
    {0x1E900, 0x1E921, 1, 34},
};

// Nothing below 'A' folds, and ASCII folds only A to Z. Other code points are found by binary
// search on run starts, which needs kFoldRuns sorted by first.
char32_t foldRune(char32_t c) {
    if (c < 0x41) return c;
    if (c <= 0x7F) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    const FoldRun* it = std::upper_bound(std::begin(kFoldRuns), std::end(kFoldRuns), c,
                                         [](char32_t v, const FoldRun& r) { return v < r.first; });
    // A code point before the first run does not fold.
    if (it == std::begin(kFoldRuns)) return c;
    --it;
    // A code point past the run's last one, or off its stride, folds to itself. Example: 0x102 in
    // the run starting at 0x100 with stride 2 gives (0x102 - 0x100) % 2 == 0 and folds to 0x103;
    // 0x103 gives 1 and stays as it is.
    if (c > it->last || (c - it->first) % static_cast<char32_t>(it->stride) != 0) return c;
    // Deltas may be negative, so the sum is made in a signed type before converting back.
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

// ---------------------------------------------------------------------------
// Helpers for the value tree.

inline bool hasChildren(const Value& v) {
    // Only non-empty containers need the iterative teardown; scalars and empty containers are
    // destroyed directly.
    if (const auto* a = std::get_if<Array>(&v.v)) return !a->empty();
    if (const auto* o = std::get_if<Object>(&v.v)) return !o->empty();
    return false;
}

// Declared ahead because appendString uses it before the namespace is opened again to define it.
void appendEscapedBytes(std::string& out, const char* p, const char* end);

}  // namespace

// ===========================================================================

bool isValid(std::string_view text, int depthLimit) {
    // White space may come before and after the one value; anything else after it makes the text
    // invalid.
    const char* end = text.data() + text.size();
    const char* p = skipSpace(text.data(), end);
    p = scanValue(p, end, boundedDepth(depthLimit));
    return p != nullptr && skipSpace(p, end) == end;
}

// validText must already be valid JSON. No checks are made here, and a cut-off escape is copied as
// it is.
void appendCompact(std::string& out, std::string_view validText) {
    const char* p = validText.data();
    const char* end = p + validText.size();
    // Without escapes the output is never longer than what is left of the input,
    // so room is checked only where an escape makes it longer.
    RawOut w(out, validText.size());
    const char* run = p;  // bytes not yet copied
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // White space outside strings is dropped: the pending run is copied and a new run starts
        // after the blanks.
        if (isSpace(c)) {
            w.put(run, p);
            p = skipSpace(p, end);
            run = p;
            continue;
        }
        ++p;
        // Outside strings every other byte is kept as it is, so the run simply grows.
        if (c != '"') continue;
        // Inside a string.
        for (;;) {
            p = skipPlain(p, end, kCompactStop, [](std::uint64_t x) {
                return anyEqual(x, '"') | anyEqual(x, '\\') | anyEqual(x, '<') | anyEqual(x, '>') |
                       anyEqual(x, '&') | anyEqual(x, 0xE2);
            });
            if (p == end) break;
            const unsigned char s = static_cast<unsigned char>(*p);
            if (s == '"') {
                ++p;
                break;
            }
            if (s == '\\') {  // an escape stays as it is
                // The escaped byte is skipped together with the backslash, so an escaped quote
                // does not end the string.
                p += (end - p >= 2) ? 2 : 1;
                continue;
            }
            std::string_view escape;
            const char* next = p + 1;
            // 0xE2 leads many three-byte characters, but only E2 80 A8 and E2 80 A9 get the
            // escapes below; any other is copied unchanged.
            if (s == 0xE2) {
                if (end - p < 3 || static_cast<unsigned char>(p[1]) != 0x80 ||
                    (static_cast<unsigned char>(p[2]) != 0xA8 && static_cast<unsigned char>(p[2]) != 0xA9)) {
                    ++p;
                    continue;
                }
                escape = static_cast<unsigned char>(p[2]) == 0xA8 ? "\\u2028" : "\\u2029";
                next = p + 3;
            } else {
                escape = s == '<' ? "\\u003c" : s == '>' ? "\\u003e" : "\\u0026";
            }
            w.put(run, p);
            // After an escape, the rest of the input may still be copied unchecked, so room for
            // all of it plus the escape is asked for. Example: '<' with 10 bytes after it asks for
            // 10 + 6 = 16.
            w.ensure(static_cast<std::size_t>(end - next) + escape.size());
            w.put(escape.data(), escape.data() + escape.size());
            p = next;
            run = p;
        }
    }
    // Copies the last pending run, since text that does not end in white space still has its tail
    // waiting.
    w.put(run, end);
    w.finish();
}

std::string compact(std::string_view validText) {
    std::string out;
    out.reserve(validText.size());
    appendCompact(out, validText);
    return out;
}

// Puts each member and element on its own line, indented two spaces per level from depth, with ":
// " after names; blanks outside strings are dropped. Example: {"a":[1,2]} at depth 0 becomes {,
// then "a": [ at two spaces, then 1, and 2 at four, then ] at two and } at column zero, each on
// its own line.
void appendIndented(std::string& out, std::string_view compactText, int depth) {
    const char* p = compactText.data();
    const char* end = p + compactText.size();
    // Copied bytes never outgrow what is left of the input; room is checked
    // where a line break, indentation or a blank is added.
    RawOut w(out, compactText.size() + compactText.size() / 2);
    int level = depth;
    bool openPending = false;  // a bracket was opened; its first line break waits for content
    // Also asks for room for the rest of the input, since copying after the line break goes on
    // unchecked.
    auto newline = [&](int lvl) {
        const std::size_t n = 2 * static_cast<std::size_t>(lvl);
        w.ensure(static_cast<std::size_t>(end - p) + n + 1);
        w.put('\n');
        w.fill(n, ' ');
    };
    while (p < end) {
        const char c = *p;
        switch (c) {
            case ' ': case '\t': case '\n': case '\r':
                ++p;
                continue;
            case '}':
            case ']':
                if (openPending) {
                    openPending = false;  // empty: [] or {}
                } else {
                    // A closer after content goes on its own line, one level out.
                    newline(--level);
                }
                w.put(c);
                ++p;
                continue;
            default:
                break;
        }
        // The first content of a container opens its first line, one level in.
        if (openPending) {
            openPending = false;
            newline(++level);
        }
        switch (c) {
            case '"': {
                const char* start = p++;
                for (;;) {
                    p = skipPlain(p, end, kCopyStop,
                                  [](std::uint64_t x) { return anyEqual(x, '"') | anyEqual(x, '\\'); });
                    if (p == end) break;
                    if (*p == '"') {
                        ++p;
                        break;
                    }
                    // The escaped byte is skipped too, so an escaped quote does not end the
                    // string.
                    p += (end - p >= 2) ? 2 : 1;
                }
                w.put(start, p);
                continue;
            }
            case '{':
            case '[':
                w.put(c);
                openPending = true;
                ++p;
                continue;
            case ',':
                ++p;
                w.put(',');
                newline(level);
                continue;
            case ':':
                ++p;
                w.ensure(static_cast<std::size_t>(end - p) + 2);
                // Adds one byte over the input, so room for the rest of the input plus two is
                // checked first.
                w.put(':');
                w.put(' ');
                continue;
            default:
                // A number or a literal: copied byte by byte up to the next punctuation.
                w.put(c);
                ++p;
                continue;
        }
    }
    w.finish();
}

namespace {

void appendEscapedBytes(std::string& out, const char* p, const char* end) {
    static constexpr char kHex[] = "0123456789abcdef";
    const char* run = p;
    for (;;) {
        p = skipPlain(p, end, kEscapeStop, [](std::uint64_t w) {
            return anyEqual(w, '"') | anyEqual(w, '\\') | anyEqual(w, '<') | anyEqual(w, '>') | anyEqual(w, '&') |
                   anyBelow(w, 0x20) | (w & kHighs);
        });
        if (p == end) break;
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            char32_t cp;
            const int n = decodeUtf8(reinterpret_cast<const unsigned char*>(p),
                                     reinterpret_cast<const unsigned char*>(end), cp);
            if (n == 0) {
                out.append(run, p);
                out += kReplacement;
                run = ++p;
            } else if (cp == 0x2028 || cp == 0x2029) {
                out.append(run, p);
                out += cp == 0x2028 ? "\\u2028" : "\\u2029";
                p += n;
                run = p;
            } else {
                p += n;
            }
            continue;
        }
        out.append(run, p);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default: {
                const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(esc, 6);
            }
        }
        run = ++p;
    }
    out.append(run, end);
}

}  // namespace

void appendString(std::string& out, std::string_view utf8) {
    // Reserves the input and both quotes; escapes may still make it longer.
    reserveMore(out, utf8.size() + 2);
    out += '"';
    appendEscapedBytes(out, utf8.data(), utf8.data() + utf8.size());
    out += '"';
}

void appendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {  // no JSON form; callers never hold one
        out += "null";
        return;
    }
    // The shortest round-trip digits, then the notation a browser's script uses.
    char buf[40];
    // Scientific form with no precision gives the shortest digits that read back to the same
    // double: one digit, a point, the rest, then e and a signed exponent.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* p = buf;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    char digits[24];
    int k = 0;
    for (; *p != 'e'; ++p) {
        // Drops the point, leaving only the significant digits. Example: 1.25e+02 gives digits 125
        // and exponent 2.
        if (*p != '.') digits[k++] = *p;
    }
    ++p;  // 'e'
    const bool expNegative = *p == '-';
    ++p;  // sign
    int exponent = 0;
    std::from_chars(p, res.ptr, exponent);
    if (expNegative) exponent = -exponent;
    const int n = exponent + 1;  // position of the decimal point after the first digit
    const std::string_view d(digits, static_cast<std::size_t>(k));
    // A whole number of at most 21 digits is padded with zeros. Example: 5e+03 has digits 5 and n
    // 4, which gives 5000.
    if (k <= n && n <= 21) {
        out += d;
        out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out += d.substr(0, static_cast<std::size_t>(n));
        out += '.';
        out += d.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += d;
    } else {
        out += d[0];
        if (k > 1) {
            out += '.';
            out += d.substr(1);
        }
        out += 'e';
        out += n - 1 >= 0 ? '+' : '-';
        appendInteger(out, n - 1 >= 0 ? n - 1 : 1 - n);
    }
}

void appendInteger(std::string& out, std::int64_t value) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

std::string_view trimSpace(std::string_view bytes) {
    // Unicode white space, as UTF-8: the ASCII blanks and line breaks (with
    // vertical tab and form feed), U+0085, U+00A0, U+1680, U+2000 to U+200A,
    // U+2028, U+2029, U+202F, U+205F and U+3000.
    auto leading = [](std::string_view s) -> std::size_t {
        const auto* u = reinterpret_cast<const unsigned char*>(s.data());
        const std::size_t n = s.size();
        if (n == 0) return 0;
        const unsigned c = u[0];
        // '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
        if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
        if (c == 0xC2 && n >= 2 && (u[1] == 0x85 || u[1] == 0xA0)) return 2;
        if (n < 3) return 0;
        if (c == 0xE1 && u[1] == 0x9A && u[2] == 0x80) return 3;
        // The u[2] >= 0x80 test closes the range 0x80 to 0x8A that stands for U+2000 to U+200A.
        if (c == 0xE2 && u[1] == 0x80 && (u[2] <= 0x8A || u[2] == 0xA8 || u[2] == 0xA9 || u[2] == 0xAF) &&
            u[2] >= 0x80)
            return 3;
        if (c == 0xE2 && u[1] == 0x81 && u[2] == 0x9F) return 3;
        if (c == 0xE3 && u[1] == 0x80 && u[2] == 0x80) return 3;
        return 0;
    };
    auto trailing = [&leading](std::string_view s) -> std::size_t {
        const std::size_t n = s.size();
        if (n == 0) return 0;
        const unsigned c = static_cast<unsigned char>(s[n - 1]);
        // An ASCII last byte is a whole rune, blank or not.
        if (c < 0x80) return (c == ' ' || (c >= '\t' && c <= '\r')) ? 1 : 0;
        // The last rune starts at the last byte that is not a continuation byte.
        if (n >= 2 && leading(s.substr(n - 2)) == 2) return 2;
        if (n >= 3 && leading(s.substr(n - 3)) == 3) return 3;
        return 0;
    };
    // Leading blanks are stripped first, then trailing ones; input made only of blanks ends up
    // empty.
    for (std::size_t k; (k = leading(bytes)) != 0;) bytes.remove_prefix(k);
    for (std::size_t k; (k = trailing(bytes)) != 0;) bytes.remove_suffix(k);
    return bytes;
}

// ---------------------------------------------------------------------------
// The value tree.

void release(Value&& value) {
    // Each container taken off the list first has its non-empty children moved onto the list, so
    // destroying it recurses at most one level, however deep the tree.
    if (!hasChildren(value)) return;
    std::vector<Value> pending;
    pending.push_back(std::move(value));
    while (!pending.empty()) {
        Value current = std::move(pending.back());
        pending.pop_back();
        if (auto* a = std::get_if<Array>(&current.v)) {
            for (Value& child : *a) {
                if (hasChildren(child)) pending.push_back(std::move(child));
            }
        } else if (auto* o = std::get_if<Object>(&current.v)) {
            for (auto& entry : *o) {
                if (hasChildren(entry.second)) pending.push_back(std::move(entry.second));
            }
        }
        // current goes here with no grandchildren left in it.
    }
}

Result<Value> parse(std::string_view text, int depthLimit) {
    // The stack of open containers may hold this many frames; one more opening bracket fails.
    const std::size_t limit = static_cast<std::size_t>(boundedDepth(depthLimit));
    struct Frame {
        Value container;  // an Array or an Object being filled
        std::string name;  // an Object's member waiting for its value
    };
    std::vector<Frame> stack;
    // Whatever is left on the stack when parsing stops early is let go without
    // deep recursion.
    struct Cleanup {
        std::vector<Frame>& frames;
        ~Cleanup() {
            // Runs on every return, failures included, so a half-built deep tree is taken apart
            // without recursion.
            for (Frame& f : frames) release(std::move(f.container));
        }
    } cleanup{stack};

    const char* p = text.data();
    const char* end = p + text.size();
    // Every failure gives the same text, with no position.
    auto fail = [] { return Result<Value>::fail(Error("invalid JSON")); };
    Value v;

    p = skipSpace(p, end);
value:
    if (p == end) return fail();
    switch (*p) {
        case '{':
        case '[': {
            if (stack.size() == limit) return fail();
            const bool isObject = *p == '{';
            if (stack.empty()) stack.reserve(16);
            stack.push_back(Frame{isObject ? Value{Object{}} : Value{Array{}}, {}});
            p = skipSpace(p + 1, end);
            if (p < end && *p == (isObject ? '}' : ']')) {
                ++p;
                // An empty container is finished at once and goes to emit like any other value.
                v = std::move(stack.back().container);
                stack.pop_back();
                goto emit;
            }
            if (isObject) goto member;
            goto value;
        }
        case '"': {
            std::string s;
            // Strings are decoded here, with bad UTF-8 replaced; scanValue only checks them.
            p = decodeString(p + 1, end, s);
            if (p == nullptr) return fail();
            v.v = std::move(s);
            goto emit;
        }
        case 't':
            p = scanLiteral(p, end, "true");
            if (p == nullptr) return fail();
            v.v = true;
            goto emit;
        case 'f':
            p = scanLiteral(p, end, "false");
            if (p == nullptr) return fail();
            v.v = false;
            goto emit;
        case 'n':
            p = scanLiteral(p, end, "null");
            if (p == nullptr) return fail();
            v.v = nullptr;
            goto emit;
        default: {
            const char* start = p;
            p = scanNumber(p, end);
            double d;
            // A number too large for a double fails the parse; one too small becomes a zero.
            if (p == nullptr || !readNumber(start, p, d)) return fail();
            v.v = d;
            goto emit;
        }
    }

member:
    if (p == end || *p != '"') return fail();
    // The frame's name buffer is reused for each member of the object.
    stack.back().name.clear();
    p = decodeString(p + 1, end, stack.back().name);
    if (p == nullptr) return fail();
    p = skipSpace(p, end);
    if (p == end || *p != ':') return fail();
    p = skipSpace(p + 1, end);
    goto value;

emit:  // v is a complete value
    // At the top level only white space may follow the value.
    if (stack.empty()) {
        if (skipSpace(p, end) != end) {
            release(std::move(v));
            return fail();
        }
        Result<Value> done;
        done.value = std::move(v);
        return done;
    }
    {
        Frame& top = stack.back();
        if (auto* a = std::get_if<Array>(&top.container.v)) {
            a->push_back(std::move(v));
        } else {
            // Example: {"a":1,"a":2} ends with a set to 2, after the earlier 1 has been released.
            Object& o = std::get<Object>(top.container.v);
            auto [it, inserted] = o.try_emplace(std::move(top.name));  // moved only when inserted
            if (!inserted) release(std::move(it->second));  // the last occurrence counts
            it->second = std::move(v);
        }
    }
    // after a value inside a container
    p = skipSpace(p, end);
    // A container still open at the end of the text fails.
    if (p == end) return fail();
    {
        const bool inObject = std::holds_alternative<Object>(stack.back().container.v);
        if (*p == ',') {
            p = skipSpace(p + 1, end);
            if (inObject) goto member;
            goto value;
        }
        if (*p != (inObject ? '}' : ']')) return fail();
        ++p;
        // A closed container becomes the current value and is added to its parent on the next pass
        // through emit.
        v = std::move(stack.back().container);
        stack.pop_back();
        goto emit;
    }
}

// Emits compact JSON without recursion. Each frame records how far it has got through an array
// (index) or an object (iterator), so deep nesting costs heap instead of call stack. Strings are
// escaped by appendString and doubles written by appendNumber.
void write(std::string& out, const Value& root) {
    struct Frame {
        const Array* array;
        const Object* object;
        std::size_t index;
        Object::const_iterator it;
    };
    std::vector<Frame> stack;
    const Value* v = &root;
    for (;;) {
        if (const auto* a = std::get_if<Array>(&v->v)) {
            out += '[';
            if (!a->empty()) {
                stack.push_back(Frame{a, nullptr, 0, {}});
                v = &a->front();
                continue;
            }
            out += ']';
        } else if (const auto* o = std::get_if<Object>(&v->v)) {
            out += '{';
            if (!o->empty()) {
                stack.push_back(Frame{nullptr, o, 0, o->begin()});
                appendString(out, o->begin()->first);
                out += ':';
                v = &o->begin()->second;
                continue;
            }
            out += '}';
        } else if (const auto* s = std::get_if<std::string>(&v->v)) {
            appendString(out, *s);
        } else if (const auto* d = std::get_if<double>(&v->v)) {
            appendNumber(out, *d);
        } else if (const auto* i = std::get_if<std::int64_t>(&v->v)) {
            appendInteger(out, *i);
        } else if (const auto* b = std::get_if<bool>(&v->v)) {
            out += *b ? "true" : "false";
        } else {
            out += "null";
        }
        // Move on to the next sibling, closing finished containers.
        for (;;) {
            // An empty stack means the root is finished.
            if (stack.empty()) return;
            Frame& f = stack.back();
            if (f.array != nullptr) {
                // Another element follows after a comma; otherwise the array closes, its frame is
                // popped and the parent continues.
                if (++f.index < f.array->size()) {
                    out += ',';
                    v = &(*f.array)[f.index];
                    break;
                }
                out += ']';
            } else {
                if (++f.it != f.object->end()) {
                    out += ',';
                    appendString(out, f.it->first);
                    out += ':';
                    v = &f.it->second;
                    break;
                }
                out += '}';
            }
            stack.pop_back();
        }
    }
}

// Gives the length of the first complete value, counting leading white space and nothing after it,
// or nullopt when the text does not start with a valid value. Example: "  [1] x" gives 5.
std::optional<std::size_t> firstValueLength(std::string_view bytes) {
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    const char* p = scanValue(skipSpace(begin, end), end, maxDepth);
    if (p == nullptr) return std::nullopt;
    return static_cast<std::size_t>(p - begin);
}

// Splits one object into decoded names and the raw text of each value, without parsing the values.
// Duplicate names all stay, in order. The values are views into validText, which must outlive the
// result.
std::optional<std::vector<Member>> objectMembers(std::string_view validText) {
    const char* end = validText.data() + validText.size();
    const char* p = skipSpace(validText.data(), end);
    if (p == end || *p != '{') return std::nullopt;
    std::vector<Member> members;
    p = skipSpace(p + 1, end);
    if (p < end && *p == '}') {
        ++p;
    } else {
        for (;;) {
            if (p == end || *p != '"') return std::nullopt;
            std::string name;
            p = decodeString(p + 1, end, name);
            if (p == nullptr) return std::nullopt;
            p = skipSpace(p, end);
            if (p == end || *p != ':') return std::nullopt;
            const char* start = skipSpace(p + 1, end);
            // maxDepth - 1, since the enclosing object takes one level.
            p = scanValue(start, end, maxDepth - 1);
            if (p == nullptr) return std::nullopt;
            members.emplace_back(std::move(name), std::string_view(start, static_cast<std::size_t>(p - start)));
            p = skipSpace(p, end);
            if (p == end) return std::nullopt;
            if (*p == '}') {
                ++p;
                break;
            }
            if (*p != ',') return std::nullopt;
            p = skipSpace(p + 1, end);
        }
    }
    if (skipSpace(p, end) != end) return std::nullopt;
    return members;
}

// Splits one array into the raw text of each element, in order. The views point into validText,
// which must outlive the result.
std::optional<std::vector<std::string_view>> arrayElements(std::string_view validText) {
    const char* end = validText.data() + validText.size();
    const char* p = skipSpace(validText.data(), end);
    if (p == end || *p != '[') return std::nullopt;
    std::vector<std::string_view> elements;
    p = skipSpace(p + 1, end);
    if (p < end && *p == ']') {
        ++p;
    } else {
        for (;;) {
            const char* start = p;
            // maxDepth - 1, since the enclosing array takes one level.
            p = scanValue(start, end, maxDepth - 1);
            if (p == nullptr) return std::nullopt;
            elements.emplace_back(start, static_cast<std::size_t>(p - start));
            p = skipSpace(p, end);
            if (p == end) return std::nullopt;
            if (*p == ']') {
                ++p;
                break;
            }
            if (*p != ',') return std::nullopt;
            p = skipSpace(p + 1, end);
        }
    }
    if (skipSpace(p, end) != end) return std::nullopt;
    return elements;
}

// Compares names rune by rune under simple case folding, so "Name" and "NAME" match. Runes are
// folded only when they differ. A byte that is not valid UTF-8 reads as U+FFFD, so two different
// bad bytes compare equal.
bool nameEqualFold(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const unsigned char ca = static_cast<unsigned char>(a[i]);
        const unsigned char cb = static_cast<unsigned char>(b[j]);
        // Below 0x80 no decoding is needed, since in ASCII only A to Z fold.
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
    // Equal only when both names end together; a name that is a prefix of the other does not
    // match.
    return i == a.size() && j == b.size();
}

}  // namespace json
