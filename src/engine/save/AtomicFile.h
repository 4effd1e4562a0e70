#pragma once
// Whole-file reads and crash-safe whole-file writes for the small files of the
// data folder (save file, preference store).
//
// write() puts the bytes in "<path>.tmp", flushes them to the disk, renames the
// temporary file over <path> and flushes the folder, so a crash or a kill at any
// moment leaves either the old file or the new one, never a torn mix.
// A ".tmp" left behind by a kill is harmless: the next write truncates it.
#include <cstddef>
#include <string>
#include <string_view>

namespace tr {

class AtomicFile {
  public:
    enum class Status { Ok, Missing, TooLarge, Failed };
    struct ReadResult {
        Status status = Status::Failed;
        std::string bytes; // the whole file when status is Ok
        std::string error; // why, for anything but Ok and Missing
    };

    // Reads the whole file; a file larger than maxBytes is not read (TooLarge).
    static ReadResult read(const std::string& path, size_t maxBytes);

    // Replaces <path> with `bytes` atomically. False with `error` set on failure;
    // the old file is then untouched.
    static bool write(const std::string& path, std::string_view bytes, std::string& error);

    // Keeps a damaged file by renaming it to <path><suffix>, or to
    // <path><suffix>.1 ... .9 when earlier ones exist (the last one is reused
    // when all are taken). Returns the new path, or "" with `error` set.
    static std::string moveAside(const std::string& path, const std::string& suffix,
                                 std::string& error);
};

} // namespace tr
