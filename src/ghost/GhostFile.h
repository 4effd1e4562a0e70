#pragma once
// Ghost files: one run per stage or course, "ghosts/<best-time key>.ghost" in
// the data folder (ghosts/lvlTimeN03.ghost, ghosts/timeL4.ghost).
//
// Layout (little-endian):
//   "TRGH"  u8 version (1)  u8 kind (1 stage, 2 course)  u8 wheel count (0..kMaxWheels)  u8 0
//   f32 run time (seconds of the clock)
//   u8 car identifier length, its bytes (letters, digits, '_', '-', '.'; no "..")
//   per wheel: f32 x3 mount position, f32 x4 mount rotation (w, x, y, z),
//              f32 steer step, f32 height step
//   u16 checkpoint count, per checkpoint: i32 id, f32 clock
//   u32 sample count, per sample (every GhostRun::kStep of the clock):
//     3 x i24 position in millimetres
//     u48 rotation: index of the largest component (2 bits), the other three
//         in 15 bits each over [-1/sqrt 2, 1/sqrt 2]
//     per wheel: i16 spin change since the last sample in tenths of a degree,
//                i8 steer in steer steps, i8 height in height steps
//   u32 CRC-32 (IEEE) of every byte before it
// 31 bytes a sample with four wheels, 39 with six: a 100 s run takes 78 KB (98 KB).
//
// A file is taken whole or not at all: decode() refuses anything short,
// long, of another kind or version, with numbers out of range or a wrong
// checksum. load() logs one line for a refused file and moves it aside
// (".bad", never over an older kept copy); a file that is not a regular file
// or cannot be read is left where it is and is not written over.
#include <string>
#include <string_view>

#include "ghost/GhostRun.h"

class GhostFile {
  public:
    static constexpr int kVersion = 1;
    static constexpr size_t kMaxWheels = 8;
    static constexpr size_t kMaxCheckpoints = 1024;
    static constexpr size_t kMaxCarId = 64;
    // Longest run kept; a longer one is not a ghost (a kept file stays small).
    static constexpr float kMaxRunTime = 900;
    static constexpr size_t kMaxFileSize = 2u << 20; // larger files are refused unread
    static constexpr const char* kFolder = "ghosts";

    // Fails (false, `error`) for a run that cannot be stored: too long, too
    // many wheels or checkpoints, an identifier that is not a plain name.
    static bool encode(const GhostRun& run, std::string& out, std::string& error);
    // `expected`: the kind the caller plays; a file of the other kind is refused.
    static bool decode(std::string_view bytes, GhostRun::Kind expected, GhostRun& out,
                       std::string& error);
    // A car identifier that may name a template: "RW1_1-5", "CourseCar".
    static bool plainName(std::string_view id);

    // The ghost file of a best-time key in the data folder.
    static std::string pathFor(const std::string& dataDir, const std::string& key);

    enum class Loaded { None, Ok, Refused, LeftAlone };
    // Reads the ghost at `path`. None: there is none. Ok: `out` holds it.
    // Refused: it was damaged or foreign (logged, moved aside when `mayMove`).
    // LeftAlone: it is not a regular file or cannot be read (logged); it must
    // not be written over.
    static Loaded load(const std::string& path, GhostRun::Kind expected, bool mayMove,
                       GhostRun& out);
    // Writes `run` to `path` atomically, making the ghosts folder when it is
    // missing. False (logged) when it cannot be stored or written.
    static bool save(const std::string& path, const GhostRun& run);
};
