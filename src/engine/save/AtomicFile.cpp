#include "engine/save/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

} // namespace

AtomicFile::ReadResult AtomicFile::read(const std::string& path, size_t maxBytes) {
    ReadResult r;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            r.status = Status::Missing;
        } else {
            r.status = Status::Failed;
            r.error = errnoText("cannot open", path);
        }
        return r;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        r.status = Status::Failed;
        r.error = "cannot read " + path + ": not a regular file";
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
            r.status = Status::Failed;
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
    std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
    std::string target = path + suffix;
    for (int i = 1; exists(target) && i <= 9; ++i)
        target = path + suffix + "." + std::to_string(i);
    if (::rename(path.c_str(), target.c_str()) != 0) {
        error = errnoText("cannot rename", path);
        return "";
    }
    std::string syncError;
    syncFolder(target, syncError); // the rename happened; a failed flush changes nothing now
    return target;
}

} // namespace tr
