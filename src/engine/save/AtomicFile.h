#pragma once
// Whole-file reads and crash-safe whole-file writes for the small files of the
// data folder (save file, preference store).
//
// write() puts the bytes in a temporary file of its own ("<path>.tmp-<unique>",
// created new, never through a link), flushes them to the disk, renames it over
// <path> and flushes the folder, so a crash or a kill at any moment leaves either
// the old file or the new one, never a torn mix. Temporaries left by a kill are
// removed by removeStaleTemporaries().
//
// read() never blocks on a special file and never follows a link: only a
// regular file is read. What went wrong decides what its owner may do with it:
// a damaged file (its owner's decoder refuses it, or TooLarge) may be moved
// aside and replaced; a file that is NotRegular or Unreadable (no permission,
// an I/O error) is left where it is and must not be written over.
#include <cstddef>
#include <string>
#include <string_view>

namespace tr {

class AtomicFile {
  public:
    enum class Status { Ok, Missing, TooLarge, NotRegular, Unreadable };
    struct ReadResult {
        Status status = Status::Unreadable;
        std::string bytes; // the whole file when status is Ok
        std::string error; // why, for anything but Ok and Missing
    };
    // Kept copies of damaged files: <path><suffix>, then .1 up to this.
    static constexpr int kMaxKeptCopies = 99;

    // Reads the whole file; a file larger than maxBytes is not read (TooLarge).
    static ReadResult read(const std::string& path, size_t maxBytes);

    // Replaces <path> with `bytes` atomically. False with `error` set on failure;
    // the old file is then untouched.
    static bool write(const std::string& path, std::string_view bytes, std::string& error);

    // Keeps a damaged file by renaming it to <path><suffix>, or to the first free
    // one of <path><suffix>.1 ... .kMaxKeptCopies; an existing kept copy is never
    // replaced. Returns the new path, or "" with `error` set (all names taken,
    // or the rename failed).
    static std::string moveAside(const std::string& path, const std::string& suffix,
                                 std::string& error);

    // Deletes the temporaries that writes of <path> left behind when killed. Only
    // for the data folder's owner: another game's write may be under way.
    static void removeStaleTemporaries(const std::string& path);
};

} // namespace tr
