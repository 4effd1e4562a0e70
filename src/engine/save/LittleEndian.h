#pragma once
// Little-endian integers of 1 to 8 bytes: the byte order of the files the game keeps.
#include <cstdint>
#include <string>

namespace tr {

inline void putLittleEndian(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The caller has checked that `bytes` bytes are there.
inline uint64_t getLittleEndian(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

} // namespace tr
