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

}  // namespace text
