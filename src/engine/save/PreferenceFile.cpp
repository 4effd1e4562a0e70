#include "engine/save/PreferenceFile.h"

#include <array>
#include <cstring>

#include "engine/save/LittleEndian.h"

namespace tr {

namespace {

constexpr char kMagic[4] = {'T', 'R', 'P', 'F'};
constexpr uint8_t kVersion = 1;
constexpr size_t kHeaderSize = 9;   // magic, version, count
// An entry with an empty key: 1 + 2 + 0 + 4 bytes.
constexpr size_t kMinEntrySize = 7; // type, key length, value

} // namespace

bool PreferenceFile::Value::operator==(const Value& o) const {
    if (type != o.type) return false;
    // Floats compare by their bits, so a stored NaN reads back as equal.
    if (type == Type::Float) return std::memcmp(&f, &o.f, sizeof f) == 0;
    // Only the field that the type selects counts; a leftover f in an Int value makes no
    // difference.
    return i == o.i;
}

uint32_t PreferenceFile::crc32(std::string_view bytes) {
    // The table is built once, on the first call, and shared by later ones.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::string PreferenceFile::encode(const Entries& entries) {
    std::string out(kMagic, 4);
    putLittleEndian(out, kVersion, 1);
    putLittleEndian(out, entries.size(), 4);
    for (auto& [key, v] : entries) {
        putLittleEndian(out, static_cast<uint8_t>(v.type), 1);
        putLittleEndian(out, key.size(), 2);
        out.append(key);
        uint32_t bits;
        if (v.type == Value::Type::Float)
            std::memcpy(&bits, &v.f, 4);
        else
            bits = static_cast<uint32_t>(v.i);
        putLittleEndian(out, bits, 4);
    }
    putLittleEndian(out, crc32(out), 4);
    return out;
}

bool PreferenceFile::decode(std::string_view bytes, Entries& out, std::string& error) {
    out.clear();
    auto fail = [&](std::string why) {
        error = std::move(why);
        out.clear();
        return false;
    };
    if (bytes.size() < kHeaderSize + 4)
        return fail("file of " + std::to_string(bytes.size()) + " bytes is too short");
    if (std::memcmp(bytes.data(), kMagic, 4) != 0) return fail("not a preference file");
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t body = bytes.size() - 4;
    if (crc32(bytes.substr(0, body)) != getLittleEndian(p + body, 4))
        return fail("checksum mismatch (damaged file)");
    if (p[4] != kVersion) return fail("unknown version " + std::to_string(p[4]));
    uint64_t count = getLittleEndian(p + 5, 4);
    size_t pos = kHeaderSize;
    if (count > (body - pos) / kMinEntrySize)
        return fail("entry count " + std::to_string(count) + " is more than the file holds");
    for (uint64_t n = 0; n < count; ++n) {
        if (body - pos < kMinEntrySize)
            return fail("entry " + std::to_string(n) + " runs past the end");
        uint8_t type = p[pos];
        size_t keyLen = getLittleEndian(p + pos + 1, 2);
        pos += 3;
        if (body - pos < keyLen + 4)
            return fail("entry " + std::to_string(n) + " runs past the end");
        std::string key(bytes.substr(pos, keyLen));
        pos += keyLen;
        auto bits = static_cast<uint32_t>(getLittleEndian(p + pos, 4));
        pos += 4;
        Value v;
        if (type == static_cast<uint8_t>(Value::Type::Int)) {
            v.type = Value::Type::Int;
            v.i = static_cast<int32_t>(bits);
        } else if (type == static_cast<uint8_t>(Value::Type::Float)) {
            v.type = Value::Type::Float;
            std::memcpy(&v.f, &bits, 4);
        } else {
            return fail("entry " + std::to_string(n) + " has unknown type " + std::to_string(type));
        }
        if (!out.emplace(std::move(key), v).second)
            return fail("key of entry " + std::to_string(n) + " appears twice");
    }
    if (pos != body) return fail(std::to_string(body - pos) + " stray bytes after the last entry");
    return true;
}

} // namespace tr
