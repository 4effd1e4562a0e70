#pragma once
// Escaping of text for the query part of a URL.
#include <string>
#include <string_view>

namespace tr {

// Escapes UTF-8 text byte by byte: ASCII letters, digits and '-' pass
// unchanged; every other byte (space, reserved characters, control bytes and
// the bytes of non-ASCII characters) becomes %XX with upper-case hex digits.
// Text that is not valid UTF-8 is escaped the same way, byte by byte.
std::string urlEscape(std::string_view utf8);

} // namespace tr
