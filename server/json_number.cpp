// Numbers: read from their own text, and written in the shortest form that
// reads back to the same double, as a browser's script writes them.
#include "json.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "json_internal.h"

namespace json {

namespace detail {

bool readNumber(const char* first, const char* last, double& value) {
    double v = 0;
    const auto [ptr, ec] = std::from_chars(first, last, v);
    if (ec == std::errc() && ptr == last) {
        value = v;
        return true;
    }
    if (ec != std::errc::result_out_of_range) return false;
    // Out of range: find the decimal exponent of the leading digit to tell a
    // value too large from one too small.
    const bool negative = *first == '-';
    const char* p = first + (negative ? 1 : 0);
    long long magnitude = 0;  // exponent of the leading non-zero digit, before the e part
    bool seen = false;
    long long intDigits = 0;
    for (; p < last && isDigit(static_cast<unsigned char>(*p)); ++p) {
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
            if (exponent < 1000000000LL) exponent = exponent * 10 + (*p - '0');
        }
        if (expNegative) exponent = -exponent;
    }
    if (!seen) {  // all digits zero: cannot be out of range, but be safe
        value = negative ? -0.0 : 0.0;
        return true;
    }
    if (magnitude + exponent >= 0) return false;  // too large for a double
    value = negative ? -0.0 : 0.0;
    return true;
}

}  // namespace detail

void appendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {  // no JSON form; callers never hold one
        out += "null";
        return;
    }
    // The shortest round-trip digits, then the notation a browser's script uses.
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* p = buf;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    char digits[24];
    int k = 0;
    for (; *p != 'e'; ++p) {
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

}  // namespace json
