#pragma once
#include <cstddef>
#include <string>

// 2n lower-case hex digits from n bytes of the OS's secure random source. When
// the source cannot deliver, the process ends at once (abort): there is no safe
// way to go on without unguessable tokens and ids.
std::string randomHex(std::size_t n);
