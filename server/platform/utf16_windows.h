#pragma once
// UTF-8 text to and from the UTF-16 of Windows' wide-character calls, for the
// Windows platform files. Bytes that are not valid UTF-8 (or lone surrogates)
// become U+FFFD; a text that cannot be converted at all becomes empty.
#include <string>
#include <string_view>

namespace platform {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace platform
