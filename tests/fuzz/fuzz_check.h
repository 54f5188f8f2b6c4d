#pragma once
// What every fuzz target shares: a check that stops the run with a message the
// moment a property does not hold, whether libFuzzer or the replay drives it.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define FUZZ_CHECK(cond)                                                                     \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

namespace fuzz {

inline bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline bool onlyJsonSpace(std::string_view s) {
    for (char c : s)
        if (!isJsonSpace(c)) return false;
    return true;
}

// The deepest nesting of brackets outside strings (any bytes, valid or not).
inline std::size_t nestingDepth(std::string_view text) {
    std::size_t depth = 0, deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// The data.json layout indents every line by its depth, so its size grows with
// the square of the nesting: 10000 levels lay out to 200 MB. Deeper values than
// this are still checked by every other pass, just not laid out each run.
inline constexpr std::size_t layoutDepthLimit = 1000;

}  // namespace fuzz
