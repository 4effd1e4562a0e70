#include "engine/save/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace tr {

namespace {

std::string errnoText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The rename is only durable once the folder entry itself is on the disk.
bool syncFolder(const std::string& path, std::string& error) {
    std::string dir = folderOf(path);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errnoText("cannot open folder", dir);
        return false;
    }
    bool ok = ::fsync(fd) == 0 || errno == EINVAL; // some file systems cannot sync folders
    if (!ok) error = errnoText("cannot flush folder", dir);
    ::close(fd);
    return ok;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Renames without replacing anything at `to`. EEXIST when `to` exists.
int renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: the test and the rename are not one step,
    // but only the folder's owner moves files aside.
    if (exists(to)) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

const std::string kTmpMark = ".tmp";

} // namespace

AtomicFile::ReadResult AtomicFile::read(const std::string& path, size_t maxBytes) {
    ReadResult r;
    // Non-blocking so that a pipe put in the file's place cannot hang the game;
    // no links, so that what is read is the file that a write would replace.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            r.status = Status::Missing;
        } else if (errno == ELOOP) {
            r.status = Status::NotRegular;
            r.error = path + " is a link, not a regular file";
        } else {
            r.status = Status::Unreadable;
            r.error = errnoText("cannot open", path);
        }
        return r;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        r.status = Status::Unreadable;
        r.error = errnoText("cannot inspect", path);
        ::close(fd);
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.status = Status::NotRegular;
        r.error = path + " is not a regular file";
        ::close(fd);
        return r;
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        r.status = Status::TooLarge;
        r.error = path + " is " + std::to_string(st.st_size) + " bytes, more than the " +
                  std::to_string(maxBytes) + " allowed";
        ::close(fd);
        return r;
    }
    // Read to the end rather than trusting the size: the file may have changed.
    std::string bytes;
    char buf[4096];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            r.status = Status::Unreadable;
            r.error = errnoText("cannot read", path);
            ::close(fd);
            return r;
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<size_t>(n) > maxBytes) {
            r.status = Status::TooLarge;
            r.error = path + " is more than the " + std::to_string(maxBytes) + " bytes allowed";
            ::close(fd);
            return r;
        }
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    r.status = Status::Ok;
    r.bytes = std::move(bytes);
    return r;
}

bool AtomicFile::write(const std::string& path, std::string_view bytes, std::string& error) {
    // A name of its own for every write, created new: a link or a file planted
    // under it, or another writer's temporary, is never written through.
    static unsigned counter = 0;
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char unique[64];
        std::snprintf(unique, sizeof unique, "-%ld-%u-%08x", static_cast<long>(::getpid()),
                      ++counter, static_cast<unsigned>(std::random_device{}()));
        tmp = path + kTmpMark + unique;
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = errnoText("cannot create", tmp);
        return false;
    }
    auto fail = [&](const std::string& what) {
        error = errnoText(what, tmp);
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    };
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write");
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) return fail("cannot flush");
    int rc = ::close(fd);
    fd = -1;
    if (rc != 0) return fail("cannot close");
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        error = errnoText("cannot replace", path);
        ::unlink(tmp.c_str());
        return false;
    }
    return syncFolder(path, error);
}

std::string AtomicFile::moveAside(const std::string& path, const std::string& suffix,
                                  std::string& error) {
    for (int i = 0; i <= kMaxKeptCopies; ++i) {
        std::string target = path + suffix + (i == 0 ? "" : "." + std::to_string(i));
        if (renameNoReplace(path, target) == 0) {
            std::string syncError;
            syncFolder(target,
                       syncError); // the rename happened; a failed flush changes nothing now
            return target;
        }
        if (errno != EEXIST) {
            error = errnoText("cannot rename", path);
            return "";
        }
    }
    error = "every name for a kept copy of " + path + " is taken (" + suffix + " to " + suffix +
            "." + std::to_string(kMaxKeptCopies) + ")";
    return "";
}

void AtomicFile::removeStaleTemporaries(const std::string& path) {
    std::string dir = folderOf(path);
    std::string prefix = path.substr(path.find_last_of('/') + 1) + kTmpMark;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        // Only what a write makes: ".tmp" (older builds) or ".tmp-<unique>".
        if (name.size() > prefix.size() && name[prefix.size()] != '-') continue;
        ::unlinkat(::dirfd(d), name.c_str(), 0); // a link is removed, not followed
    }
    ::closedir(d);
}

} // namespace tr
