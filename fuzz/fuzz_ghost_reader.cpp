// Fuzzes the ghost file reader. Each input is read as it is and, so that the
// fuzzer gets past the checksum to the samples, once more sealed with its own
// checksum. Besides the sanitisers, it checks that a refused file leaves no
// half-read run and that whatever the reader accepts can be written and read
// again to the same run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/save/PreferenceFile.h"
#include "ghost/GhostFile.h"

namespace {

void readAndRewrite(std::string_view bytes, GhostRun::Kind kind) {
    GhostRun run;
    std::string error;
    if (!GhostFile::decode(bytes, kind, run, error)) {
        if (error.empty() || run.sampleCount() != 0) __builtin_trap();
        return;
    }
    std::string again;
    if (!GhostFile::encode(run, again, error)) __builtin_trap();
    GhostRun back;
    if (!GhostFile::decode(again, kind, back, error)) __builtin_trap();
    if (back.sampleCount() != run.sampleCount() || back.wheelCount() != run.wheelCount() ||
        back.checkpoints != run.checkpoints || back.carId != run.carId ||
        back.runTime != run.runTime)
        __builtin_trap();
    GhostPose p;
    for (float t = 0; t <= run.runTime + 1; t += 0.37f)
        if (!run.poseAt(t, p) || p.wheels.size() != run.wheelCount()) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string sealed(bytes);
    uint32_t crc = tr::PreferenceFile::crc32(bytes);
    for (int i = 0; i < 4; ++i)
        sealed.push_back(static_cast<char>(crc >> (8 * i)));
    for (auto kind : {GhostRun::Kind::Stage, GhostRun::Kind::Course}) {
        readAndRewrite(bytes, kind);
        readAndRewrite(sealed, kind);
    }
    return 0;
}
