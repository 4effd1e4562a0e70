#pragma once
// MD5 digest of a byte string, as text. MD5 is only a checksum here (the record
// endpoint's hash); it is not a protection against a determined forger.
#include <string>
#include <string_view>

namespace tr {

// The MD5 digest of `bytes` (UTF-8 text is hashed as its bytes) written as 32
// lower-case hexadecimal digits; empty (with a log line) when the crypto
// library offers no MD5.
std::string md5Hex(std::string_view bytes);

} // namespace tr
