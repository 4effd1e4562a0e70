#pragma once
// The single-instance lock on a data folder: a lock on the file "instance.lock"
// in it, held for the life of this object and dropped by the system when the
// process ends however it ends, so a killed game never leaves it taken.
//
// Two games writing one folder would replace each other's save file and
// preferences with their own, so only the holder writes there; a second game
// runs with what it read and saves nothing (its owner logs why).
#include <string>

namespace tr {

class DataFolderLock {
  public:
    static constexpr const char* kFileName = "instance.lock";

    enum class State { Held, Busy, Unavailable };

    DataFolderLock() = default;
    explicit DataFolderLock(const std::string& folder);
    ~DataFolderLock();
    DataFolderLock(DataFolderLock&& o) noexcept;
    DataFolderLock& operator=(DataFolderLock&& o) noexcept;

    // Held: this process owns the folder. Busy: another one does.
    // Unavailable: no lock could be taken (a read-only folder, say); writes are
    // then tried as they come and fail or not on their own.
    State state() const { return state_; }
    bool mayWrite() const { return state_ != State::Busy; }
    const std::string& error() const { return error_; }

  private:
    int fd_ = -1;
    State state_ = State::Unavailable;
    std::string error_;
};

} // namespace tr
