// Fuzzes the preference store's file reader. Besides the sanitisers, it
// checks that whatever it accepts is written back to the same entries.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/PreferenceFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tr::PreferenceFile::Entries entries;
    std::string error;
    if (!tr::PreferenceFile::decode(bytes, entries, error)) {
        if (error.empty() || !entries.empty()) __builtin_trap();
        return 0;
    }
    tr::PreferenceFile::Entries again;
    if (!tr::PreferenceFile::decode(tr::PreferenceFile::encode(entries), again, error))
        __builtin_trap();
    if (again != entries) __builtin_trap();
    return 0;
}
