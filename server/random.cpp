/*
 * Turns n bytes from the platform's secure random source into 2n lower-case hex digits, and ends
 * the process when that source fails.
 */
#include "random.h"

#include <cstdlib>
#include <vector>

#include "platform/platform.h"

std::string randomHex(std::size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::vector<unsigned char> bytes(n);
    if (!platform::secureRandom(bytes.data(), n)) {
        platform::writeStderr("tillsheet: the secure random source failed\n");
        std::abort();
    }
    std::string out;
    out.reserve(2 * n);
    for (unsigned char b : bytes) {
        // High nibble first: the byte 0xA7 gives "a7".
        out += digits[b >> 4];
        out += digits[b & 0x0f];
    }
    return out;
}
