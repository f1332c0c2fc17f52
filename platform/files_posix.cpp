#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/files.h"

namespace {

bool WriteAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// A file without any write permission bit counts as read-only even for root,
// the way a read-only attribute holds for every user.
bool HasWriteBits(const struct stat& st) {
    return (st.st_mode & 0222) != 0;
}

}  // namespace

std::string CurrentDirectory() {
    std::string dir;
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) != nullptr)
        dir = buffer;
    if (dir.empty() || dir.back() != '/')
        dir.push_back('/');
    return dir;
}

int64_t FileSize(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return -1;
    if (S_ISDIR(st.st_mode))
        return -2;
    return static_cast<int64_t>(st.st_size);
}

bool ReadWholeFile(const std::string& path, std::string* contents) {
    // Non-blocking open: a FIFO of that name must not hang the caller.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    // Only regular files: a device such as /dev/zero would never end.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    std::string data;
    data.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    while (true) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    *contents = std::move(data);
    return true;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, bytes);
    if (close(fd) != 0)
        ok = false;
    return ok;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
    // Replace the file a symbolic link points to, not the link.
    std::string target = path;
    struct stat st;
    bool existed = false;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = realpath(path.c_str(), nullptr);
        if (real != nullptr) {
            target = real;
            free(real);
        }
    }
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return false;
        existed = true;
    }

    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    bool ok = true;
    if (existed) {
        // The new file keeps the old one's permission bits and, where allowed, owner.
        int owned = fchown(fd, st.st_uid, st.st_gid);  // fails harmlessly unless root
        (void)owned;
        if (fchmod(fd, st.st_mode & 07777) != 0)
            ok = false;
    }
    ok = ok && WriteAll(fd, bytes) && fsync(fd) == 0;
    if (close(fd) != 0)
        ok = false;
    if (ok && rename(temp.c_str(), target.c_str()) != 0)
        ok = false;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    // The rename itself reaches the disk once the folder is flushed.
    int dirFd = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

bool FileIsWritable(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode) || !HasWriteBits(st))
        return false;
    return access(path.c_str(), W_OK) == 0;
}

namespace {
std::string RenameRefusedFrom;  // see FilesFailRenamesFrom
}

void FilesFailRenamesFrom(const std::string& path) {
    RenameRefusedFrom = path;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (!RenameRefusedFrom.empty() && from == RenameRefusedFrom) {
        errno = EIO;
        return false;
    }
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // The filesystem lacks the flag: a hard link fails just as atomically when
    // `to` exists, then the old name goes.
    if (link(from.c_str(), to.c_str()) != 0)
        return false;
    unlink(from.c_str());
    return true;
}

bool DeleteFile(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return false;
    // A read-only file is left alone: only a forced delete removes it.
    if (S_ISREG(st.st_mode) && !HasWriteBits(st))
        return false;
    return unlink(path.c_str()) == 0;
}

bool ForceDeleteFile(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return false;
    if (S_ISREG(st.st_mode) && !HasWriteBits(st))
        chmod(path.c_str(), (st.st_mode & 07777) | 0200);
    return unlink(path.c_str()) == 0;
}

bool FolderIsWritable(const std::string& folder) {
    struct stat st;
    if (folder.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Like a read-only file, a folder without write bits is read-only for root too.
    if (!HasWriteBits(st))
        return false;
    return access(folder.c_str(), W_OK | X_OK) == 0;
}

bool MakeExecutable(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    mode_t mode = st.st_mode & 07777;
    mode |= (mode & 0444) >> 2;  // r-- becomes r-x for owner, group and others
    return mode == (st.st_mode & 07777) || chmod(path.c_str(), mode) == 0;
}
