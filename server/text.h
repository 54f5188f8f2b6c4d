#pragma once
// Small text helpers several server files share.
#include <algorithm>
#include <string_view>

namespace text {

// Equal without regard to ASCII letter case, as HTTP compares header names and
// tokens; other bytes must match exactly.
inline bool equalFoldAscii(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The text without JSON white space (blank, tab, line feed, carriage return) at
// either end.
inline std::string_view trimJsonSpace(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace text
