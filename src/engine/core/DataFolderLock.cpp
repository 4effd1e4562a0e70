/*
 * Opens a lock file in the data folder and takes an exclusive flock on it without waiting. The
 * open descriptor is the lock, so a move hands it over and closing it gives it up.
 */
#include "engine/core/DataFolderLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tr {

DataFolderLock::DataFolderLock(const std::string& folder) {
    std::string path = folder + "/" + kFileName;
    // Never through a link: the lock file is ours and holds nothing.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd_ < 0) {
        error_ = "cannot open " + path + ": " + std::strerror(errno);
        return;
    }
    int rc;
    // Only an interrupting signal leads to another try; a lock held elsewhere returns at once.
    do
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        state_ = State::Held;
        return;
    }
    if (errno == EWOULDBLOCK) {
        state_ = State::Busy;
        error_ = "another running game holds " + path;
    } else {
        error_ = "cannot lock " + path + ": " + std::strerror(errno);
    }
    ::close(fd_);
    fd_ = -1;
}

DataFolderLock::~DataFolderLock() {
    if (fd_ >= 0) ::close(fd_); // closing drops the lock
}

DataFolderLock::DataFolderLock(DataFolderLock&& o) noexcept
    : fd_(o.fd_), state_(o.state_), error_(std::move(o.error_)) {
    // The source must forget the descriptor, or its destructor would close it and drop the lock
    // this object now holds.
    o.fd_ = -1;
    o.state_ = State::Unavailable;
}

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        state_ = o.state_;
        error_ = std::move(o.error_);
        o.fd_ = -1;
        o.state_ = State::Unavailable;
    }
    return *this;
}

} // namespace tr
