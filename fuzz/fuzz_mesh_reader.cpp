// Fuzzes the collision mesh file readers against each other: whatever the
// straight reader of the generators' plain form accepts, the JSON reader must
// accept too and give the same vertices, bit for bit, and the same indices.
// Besides the sanitisers, that keeps the fast path from reading a file in a
// way the JSON reader would not.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "detail/PhysicsInternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<tr::Vec3> plainV, jsonV;
    std::vector<uint32_t> plainIdx, jsonIdx;
    if (!tr::detail::readPlainMesh(text, plainV, plainIdx)) return 0;
    std::string error;
    if (!tr::detail::readJsonMeshText(text, "fuzz.json", jsonV, jsonIdx, error)) __builtin_trap();
    if (plainV.size() != jsonV.size() || plainIdx != jsonIdx) __builtin_trap();
    if (!plainV.empty() &&
        std::memcmp(plainV.data(), jsonV.data(), plainV.size() * sizeof(tr::Vec3)) != 0)
        __builtin_trap();
    return 0;
}
