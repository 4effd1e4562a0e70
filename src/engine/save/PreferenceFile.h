#pragma once
// The preference store's file: a small binary table of keys with a 32-bit
// integer or a single-precision float each, closed by a checksum so that a torn
// or damaged file is recognised instead of half-read.
//
// Layout (little-endian):
//   "TRPF"  u8 version (1)  u32 entry count
//   entry:  u8 type (1 int, 2 float)  u16 key length  key bytes  4 value bytes
//   u32 CRC-32 (IEEE) of every byte before it
// Keys are unique and written in sorted order.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tr {

class PreferenceFile {
  public:
    struct Value {
        enum class Type : uint8_t { Int = 1, Float = 2 };
        Type type = Type::Int;
        int32_t i = 0;
        float f = 0;
        bool operator==(const Value& o) const;
    };
    using Entries = std::map<std::string, Value, std::less<>>;

    static constexpr size_t kMaxKeyLength = 0xFFFF;
    // Larger files are not read: the game keeps a few hundred short keys.
    static constexpr size_t kMaxFileSize = 1 << 20;

    // Keys longer than kMaxKeyLength must not be in `entries`.
    static std::string encode(const Entries& entries);
    // False with `error` set when the bytes are not a whole, undamaged file.
    static bool decode(std::string_view bytes, Entries& out, std::string& error);

    static uint32_t crc32(std::string_view bytes);
};

} // namespace tr
