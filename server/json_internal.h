#pragma once
// What the json_*.cpp files share: byte classes, the fast skips, the writer
// into a string's buffer, strict UTF-8, and the scanners and decoders more than
// one pass calls. Private to those files; json.h is the interface.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "json.h"

namespace json::detail {

// All readers are iterative, so maxDepth is not about the call stack. A caller's
// own lower limit is kept within it, since the scanner's stack is sized by it.
inline int boundedDepth(int depthLimit) { return std::clamp(depthLimit, 0, maxDepth); }

// ---------------------------------------------------------------------------
// Byte classes

inline bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool isHex(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline int hexValue(unsigned char c) {
    if (c <= '9') return c - '0';
    if (c >= 'a') return c - 'a' + 10;
    return c - 'A' + 10;
}

template <class Pred>
constexpr std::array<bool, 256> byteTable(Pred pred) {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = pred(c);
    return t;
}

// Bytes that end a plain run inside a string while validating.
inline constexpr auto kValidateStop = byteTable([](int c) { return c < 0x20 || c == '"' || c == '\\'; });
// ... while compacting: the end of the string, escapes, and what gets escaped.
inline constexpr auto kCompactStop =
    byteTable([](int c) { return c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c == 0xE2; });
// ... while laying out: only the end of the string and escapes matter.
inline constexpr auto kCopyStop = byteTable([](int c) { return c == '"' || c == '\\'; });
// ... while writing a held text or decoding: everything that is not plain ASCII.
inline constexpr auto kEscapeStop =
    byteTable([](int c) { return c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&'; });
inline constexpr auto kDecodeStop = byteTable([](int c) { return c < 0x20 || c >= 0x80 || c == '"' || c == '\\'; });

// Eight bytes at a time: is any byte equal to b, or below n (n <= 128)? Exact as
// a yes/no answer, which is all the scanners ask before looking byte by byte.
inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
inline std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}
inline std::uint64_t anyBelow(std::uint64_t w, unsigned n) { return (w - kOnes * n) & ~w & kHighs; }
inline std::uint64_t anyEqual(std::uint64_t w, unsigned b) { return anyBelow(w ^ (kOnes * b), 1); }

// Skips bytes that the table does not stop at; gives the first stop byte or end.
template <class Wide>
inline const char* skipPlain(const char* p, const char* end, const std::array<bool, 256>& stop, Wide wideStop) {
    while (end - p >= 8 && !wideStop(load8(p))) p += 8;
    while (p < end && !stop[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

inline const char* skipSpace(const char* p, const char* end) {
    while (p < end && isSpace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// Grows out geometrically so that many small appends stay amortised.
inline void reserveMore(std::string& out, std::size_t more) {
    const std::size_t need = out.size() + more;
    if (need > out.capacity()) out.reserve(std::max(need, out.capacity() * 2));
}

// Writes straight into a string's buffer: the string is sized ahead, bytes go
// through a pointer, and finish() cuts it to what was written. Callers keep
// enough room ahead of the pointer with ensure() (the room a pass needs at most
// for the rest of its input), so single bytes need no check of their own.
class RawOut {
public:
    RawOut(std::string& s, std::size_t room) : s_(s), used_(s.size()) {
        s_.resize(used_ + room);
        w_ = s_.data() + used_;
        cap_ = s_.data() + s_.size();
    }
    RawOut(const RawOut&) = delete;
    RawOut& operator=(const RawOut&) = delete;

    void ensure(std::size_t room) {
        if (static_cast<std::size_t>(cap_ - w_) >= room) return;
        const std::size_t written = static_cast<std::size_t>(w_ - s_.data());
        s_.resize(written + room + (written - used_));  // doubles this pass's part
        w_ = s_.data() + written;
        cap_ = s_.data() + s_.size();
    }
    void put(char c) { *w_++ = c; }
    void put(const char* first, const char* last) {
        const std::size_t n = static_cast<std::size_t>(last - first);
        if (n != 0) std::memcpy(w_, first, n);
        w_ += n;
    }
    void fill(std::size_t n, char c) {
        std::memset(w_, c, n);
        w_ += n;
    }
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
    const unsigned c0 = p[0];
    if (c0 < 0x80) {
        cp = c0;
        return 1;
    }
    const std::ptrdiff_t left = end - p;
    auto cont = [](unsigned c) { return (c & 0xC0) == 0x80; };
    if (c0 < 0xC2) return 0;
    if (c0 < 0xE0) {
        if (left < 2 || !cont(p[1])) return 0;
        cp = ((c0 & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (c0 < 0xF0) {
        const unsigned lo = c0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned hi = c0 == 0xED ? 0x9F : 0xBF;
        if (left < 3 || p[1] < lo || p[1] > hi || !cont(p[2])) return 0;
        cp = ((c0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return 3;
    }
    if (c0 < 0xF5) {
        const unsigned lo = c0 == 0xF0 ? 0x90 : 0x80;
        const unsigned hi = c0 == 0xF4 ? 0x8F : 0xBF;
        if (left < 4 || p[1] < lo || p[1] > hi || !cont(p[2]) || !cont(p[3])) return 0;
        cp = ((c0 & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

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

inline constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// ---------------------------------------------------------------------------
// Scanners and decoders (json_scan.cpp, json_utf8.cpp, json_number.cpp). Each
// takes the position of a token and gives the position after it, or nullptr
// when the text is not valid there.

// A string's end; p is just after the opening quotation mark.
const char* scanString(const char* p, const char* end);
const char* scanNumber(const char* p, const char* end);
// One whole value starting at p (no white space before it), nested at most
// `limit` (<= maxDepth) levels deep.
const char* scanValue(const char* p, const char* end, int limit);

inline const char* scanLiteral(const char* p, const char* end, std::string_view word) {
    if (static_cast<std::size_t>(end - p) < word.size()) return nullptr;
    if (std::memcmp(p, word.data(), word.size()) != 0) return nullptr;
    return p + word.size();
}

// Decodes a string into out; p is just after the opening quotation mark.
// Escapes are decoded, a \u escape of a lone surrogate gives U+FFFD, and every
// byte that does not belong to valid UTF-8 gives U+FFFD.
const char* decodeString(const char* p, const char* end, std::string& out);

// A number read from its own (valid) text. Underflow gives zero of the right
// sign; overflow is false.
bool readNumber(const char* first, const char* last, double& value);

}  // namespace json::detail
