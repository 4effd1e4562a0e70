/*
 * Builds the escaped text in one pass, deciding on each byte alone.
 */
#include "engine/services/UrlEscape.h"

namespace tr {

std::string urlEscape(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size() * 3);
    for (char ch : utf8) {
        // Unsigned, so that the shift below gives an index from 0 to 15: byte 0xE9 becomes %E9.
        auto b = static_cast<unsigned char>(ch);
        bool plain =
            (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-';
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    return out;
}

} // namespace tr
