// Fuzzes the preference store's file reader. Each input is read as it is and,
// so that the fuzzer gets past the checksum to the entries, once more sealed
// with its own checksum. Besides the sanitisers, it checks that whatever the
// reader accepts is written back to the same entries.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/save/PreferenceFile.h"

namespace {

void readAndRewrite(std::string_view bytes) {
    tr::PreferenceFile::Entries entries;
    std::string error;
    if (!tr::PreferenceFile::decode(bytes, entries, error)) {
        if (error.empty() || !entries.empty()) __builtin_trap();
        return;
    }
    tr::PreferenceFile::Entries again;
    if (!tr::PreferenceFile::decode(tr::PreferenceFile::encode(entries), again, error))
        __builtin_trap();
    if (again != entries) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    readAndRewrite(bytes);
    std::string sealed(bytes);
    uint32_t crc = tr::PreferenceFile::crc32(bytes);
    for (int i = 0; i < 4; ++i)
        sealed.push_back(static_cast<char>(crc >> (8 * i)));
    readAndRewrite(sealed);
    return 0;
}
