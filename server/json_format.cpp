// Compaction, indentation and escaping: the passes that rewrite a valid text's
// bytes (appendCompact, appendIndented) and the string writer.
#include "json.h"

#include "json_internal.h"

namespace json {

using namespace detail;

namespace {

// Copies runs of bytes that need no change with one append each and stops only at a byte to escape
// or a non-ASCII byte. Valid multi-byte UTF-8 is kept as it is, except U+2028 and U+2029, which
// are escaped.
void appendEscapedBytes(std::string& out, const char* p, const char* end) {
    static constexpr char kHex[] = "0123456789abcdef";
    const char* run = p;
    for (;;) {
        p = skipPlain(p, end, kEscapeStop, [](std::uint64_t w) {
            // The kHighs term stops the eight-byte skip at any word holding a byte of 0x80 or
            // above, as kEscapeStop does byte by byte.
            return anyEqual(w, '"') | anyEqual(w, '\\') | anyEqual(w, '<') | anyEqual(w, '>') | anyEqual(w, '&') |
                   anyBelow(w, 0x20) | (w & kHighs);
        });
        if (p == end) break;
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            char32_t cp;
            const int n =
                decodeUtf8(reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(end), cp);
            // An invalid sequence costs one byte. A lone 0xFF becomes U+FFFD, and decoding starts
            // again at the next byte, so each bad byte gives its own replacement.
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

// This pass trusts that the text is valid and checks no structure. White space is dropped only
// outside strings, because the inner loop consumes each string whole.
void appendCompact(std::string& out, std::string_view validText) {
    const char* p = validText.data();
    const char* end = p + validText.size();
    // Without escapes the output is never longer than what is left of the input,
    // so room is checked only where an escape makes it longer.
    RawOut w(out, validText.size());
    const char* run = p;  // bytes not yet copied
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (isSpace(c)) {
            w.put(run, p);
            p = skipSpace(p, end);
            run = p;
            continue;
        }
        ++p;
        if (c != '"') continue;
        // Inside a string.
        for (;;) {
            p = skipPlain(p, end, kCompactStop, [](std::uint64_t x) {
                return anyEqual(x, '"') | anyEqual(x, '\\') | anyEqual(x, '<') | anyEqual(x, '>') | anyEqual(x, '&') |
                       anyEqual(x, 0xE2);
            });
            if (p == end) break;
            const unsigned char s = static_cast<unsigned char>(*p);
            if (s == '"') {
                ++p;
                break;
            }
            if (s == '\\') {  // an escape stays as it is
                p += (end - p >= 2) ? 2 : 1;
                continue;
            }
            std::string_view escape;
            const char* next = p + 1;
            // 0xE2 is the lead byte of U+2028 (E2 80 A8) and U+2029 (E2 80 A9). Any other sequence
            // starting with 0xE2 is stepped over one byte at a time.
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
            // The room kept is the rest of the input plus the escape. For example, a '<' grows
            // from 1 byte to 6, and the plain bytes after it still need no check.
            w.ensure(static_cast<std::size_t>(end - next) + escape.size());
            w.put(escape.data(), escape.data() + escape.size());
            p = next;
            run = p;
        }
    }
    w.put(run, end);
    w.finish();
}

std::string compact(std::string_view validText) {
    std::string out;
    out.reserve(validText.size());
    appendCompact(out, validText);
    return out;
}

// `level` starts at `depth`, and openPending delays a bracket's line break until content comes.
// For example, with depth 1, {"a":[1]} becomes {, then "a": [ indented 4 blanks, then 1 indented
// 6, then ] indented 4, then } indented 2.
void appendIndented(std::string& out, std::string_view compactText, int depth) {
    const char* p = compactText.data();
    const char* end = p + compactText.size();
    // Copied bytes never outgrow what is left of the input; room is checked
    // where a line break, indentation or a blank is added.
    RawOut w(out, compactText.size() + compactText.size() / 2);
    int level = depth;
    bool openPending = false;  // a bracket was opened; its first line break waits for content
    auto newline = [&](int lvl) {
        const std::size_t n = 2 * static_cast<std::size_t>(lvl);
        // The rest of the input is part of the room, so the bytes copied after the break need no
        // check of their own.
        w.ensure(static_cast<std::size_t>(end - p) + n + 1);
        w.put('\n');
        w.fill(n, ' ');
    };
    while (p < end) {
        const char c = *p;
        switch (c) {
            case ' ':
            case '\t':
            case '\n':
            // White space is skipped even in compact input, so text that was not compacted still
            // lays out the same.
            case '\r': ++p; continue;
            case '}':
            case ']':
                if (openPending) {
                    openPending = false;  // empty: [] or {}
                } else {
                    // A closing bracket after content goes on its own line, one level out from
                    // that content.
                    newline(--level);
                }
                w.put(c);
                ++p;
                continue;
            default: break;
        }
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
                    // Skipping the escape pair keeps an escaped quotation mark from ending the
                    // copied string.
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

void appendString(std::string& out, std::string_view utf8) {
    // The reserve covers the bytes and both quotation marks. Escapes can grow the string further
    // through the appends inside appendEscapedBytes.
    reserveMore(out, utf8.size() + 2);
    out += '"';
    appendEscapedBytes(out, utf8.data(), utf8.data() + utf8.size());
    out += '"';
}

}  // namespace json
