#include "platform/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/process.h"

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

// Flushes the entries of the folder that holds path (a rename or a new
// name in it) to disk.
void FlushFolder(const std::string& path) {
    int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Stores the system's text for errno in *reason (when asked) and fails.
bool Fail(std::string* reason, int error) {
    if (reason != nullptr)
        *reason = strerror(error);
    return false;
}

// The names of a file's extended attributes; an empty list where the file
// system has none.
bool AttributeNames(const std::string& path, std::vector<std::string>* names) {
    std::vector<char> buffer;
    while (true) {
        ssize_t size = llistxattr(path.c_str(), nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        buffer.resize(static_cast<size_t>(size));
        size = llistxattr(path.c_str(), buffer.data(), buffer.size());
        if (size >= 0) {
            buffer.resize(static_cast<size_t>(size));
            break;
        }
        // ERANGE: the list grew between the two calls; ask again.
        if (errno != ERANGE)
            return false;
    }
    for (size_t start = 0; start < buffer.size();) {
        std::string name(buffer.data() + start);
        start += name.size() + 1;
        names->push_back(std::move(name));
    }
    return true;
}

constexpr char AccessAclName[] = "system.posix_acl_access";

// Gives the new file (fd) the extended attributes of the old one (path),
// its access control list among them. An access control list that cannot be
// copied fails the save, since without it the owning group's rights could
// widen; other attributes that the file system or the user's rights refuse
// (such as security labels) are left out.
bool CopyAttributes(const std::string& path, int fd, std::string* reason) {
    std::vector<std::string> names;
    if (!AttributeNames(path, &names))
        return Fail(reason, errno);
    bool hadAcl = false;
    for (const std::string& name : names) {
        bool acl = name == AccessAclName;
        hadAcl = hadAcl || acl;
        ssize_t size = lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        std::vector<char> value(size > 0 ? static_cast<size_t>(size) : 0);
        if (size >= 0)
            size = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        bool copied = size >= 0 &&
                      fsetxattr(fd, name.c_str(), value.data(), static_cast<size_t>(size), 0) == 0;
        if (!copied && acl)
            return Fail(reason, errno);
    }
    // A default list of the folder gave the new file one the old had not.
    if (!hadAcl)
        fremovexattr(fd, AccessAclName);
    return true;
}

// A file without any write permission bit counts as read-only even for root,
// the way a read-only attribute holds for every user.
bool HasWriteBits(const struct stat& st) {
    return (st.st_mode & 0222) != 0;
}

}  // namespace

std::string CurrentDirectory() {
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr)
        return {};  // deleted, or not reachable from here
    std::string dir = cwd;
    free(cwd);
    // A path the system takes in no call would only make every file
    // operation on it fail one by one.
    if (dir.empty() || dir.front() != '/' || dir.size() + 1 >= PATH_MAX)
        return {};
    if (dir.back() != '/')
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

namespace {
std::string LookRefusedAt;  // see FilesFailLooksAt
}

void FilesFailLooksAt(const std::string& path) {
    LookRefusedAt = path;
}

PathKind LookAtPath(const std::string& path, std::string* reason) {
    struct stat st;
    if (!LookRefusedAt.empty() && path == LookRefusedAt) {
        errno = EIO;
        if (reason != nullptr)
            *reason = strerror(EIO);
        return PathKind::Unreadable;
    }
    if (stat(path.c_str(), &st) != 0) {
        int error = errno;
        if (reason != nullptr)
            *reason = strerror(error);
        return error == ENOENT ? PathKind::Missing : PathKind::Unreadable;
    }
    if (S_ISDIR(st.st_mode))
        return PathKind::Folder;
    return S_ISREG(st.st_mode) ? PathKind::File : PathKind::Other;
}

bool FolderIsPrivate(const std::string& folder) {
    // A trailing slash would make lstat follow a link in the folder's place.
    std::string name = folder;
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    struct stat st;
    if (name.empty() || lstat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

bool WriteNewFile(const std::string& path, std::string_view bytes, bool executable,
                  std::string* reason) {
    if (path.empty())
        return Fail(reason, ENOENT);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  executable ? 0700 : 0600);
    if (fd < 0)
        return Fail(reason, errno);
    int error = WriteAll(fd, bytes) ? 0 : errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        unlink(path.c_str());
        return Fail(reason, error);
    }
    return true;
}

bool OpenForReading(const std::string& path, OpenFile* file, std::string* reason) {
    // Non-blocking: a FIFO of that name must not hang the caller.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return Fail(reason, errno);
    struct stat st;
    int error = fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : 0;
    if (error != 0) {
        close(fd);
        return Fail(reason, error);
    }
    file->Handle = fd;
    return true;
}

long ReadBlock(const OpenFile& file, unsigned char* buffer, size_t capacity) {
    while (true) {
        ssize_t n = read(static_cast<int>(file.Handle), buffer, capacity);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno != EINTR)
            return -1;
    }
}

void CloseFile(OpenFile* file) {
    if (file->Handle >= 0)
        close(static_cast<int>(file->Handle));
    file->Handle = -1;
}

bool IdentityOfOpenFile(const OpenFile& file, FileIdentity* identity) {
    struct stat st;
    if (file.Handle < 0 || fstat(static_cast<int>(file.Handle), &st) != 0)
        return false;
    *identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

bool IdentityOfPath(const std::string& path, FileIdentity* identity) {
    struct stat st;
    if (path.empty() || lstat(path.c_str(), &st) != 0)
        return false;
    *identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

bool ReadWholeFile(const std::string& path, std::string* contents, std::string* reason) {
    // Non-blocking open: a FIFO of that name must not hang the caller.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Fail(reason, errno);
    // Only regular files: a device such as /dev/zero would never end.
    struct stat st;
    int error = fstat(fd, &st) != 0    ? errno
                : S_ISDIR(st.st_mode)  ? EISDIR
                : !S_ISREG(st.st_mode) ? EINVAL
                                       : 0;
    if (error != 0) {
        close(fd);
        return Fail(reason, error);
    }
    std::string data;
    data.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    while (true) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            close(fd);
            return Fail(reason, error);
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

bool ResolveOwnLink(const std::string& path, std::string* target, std::string* reason) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        *target = path;
        return true;
    }
    if (st.st_uid != geteuid()) {
        *reason = "symbolic link of another user";
        return false;
    }
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        *reason = std::string("symbolic link to no file: ") + strerror(errno);
        return false;
    }
    std::string resolved = real;
    free(real);
    if (stat(resolved.c_str(), &st) != 0 || st.st_uid != geteuid()) {
        *reason = "symbolic link to a file of another user";
        return false;
    }
    *target = std::move(resolved);
    return true;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, std::string* reason) {
    // An empty name would put the temporary file in whatever folder is current.
    if (path.empty())
        return Fail(reason, ENOENT);
    std::string target;
    std::string refused;
    if (!ResolveOwnLink(path, &target, &refused)) {
        if (reason != nullptr)
            *reason = refused;
        return false;
    }
    struct stat st;
    bool existed = false;
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return Fail(reason, EISDIR);
        existed = true;
    }

    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + ".tmp" + ProcessStamp() + "-" + std::to_string(counter++);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return Fail(reason, errno);
    }
    if (fd < 0)
        return Fail(reason, EEXIST);

    int error = 0;
    auto step = [&error](bool ok) {
        if (!ok && error == 0)
            error = errno != 0 ? errno : EIO;
    };
    if (existed) {
        // The new file takes the old one's owner where allowed (root only),
        // then its attributes, and its permission bits last: a change of
        // owner would clear some of them.
        int owned = fchown(fd, st.st_uid, st.st_gid);
        (void)owned;
        std::string attributeError;
        if (!CopyAttributes(target, fd, &attributeError)) {
            close(fd);
            unlink(temp.c_str());
            if (reason != nullptr)
                *reason = attributeError;
            return false;
        }
        step(fchmod(fd, st.st_mode & 07777) == 0);
    }
    if (error == 0)
        step(WriteAll(fd, bytes));
    if (error == 0)
        step(fsync(fd) == 0);
    step(close(fd) == 0);
    if (error == 0)
        step(rename(temp.c_str(), target.c_str()) == 0);
    if (error != 0) {
        unlink(temp.c_str());
        return Fail(reason, error);
    }
    // The rename itself reaches the disk once the folder is flushed.
    FlushFolder(target);
    return true;
}

int RemoveStaleTemporaryFiles(const std::string& path) {
    std::string folder = FolderOf(path);
    size_t slash = path.rfind('/');
    std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    // Collected first: the folder is not changed while it is being read.
    std::vector<std::string> stale;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix)
            continue;
        // "<name>.tmp<id>.<start>-<counter>": the stamp lies between.
        std::string_view rest = name.substr(prefix.size());
        size_t dash = rest.rfind('-');
        if (dash == std::string_view::npos || rest.find('.') == std::string_view::npos ||
            rest.find_first_not_of("0123456789") != rest.find('.'))
            continue;
        if (!ProcessStampAlive(rest.substr(0, dash)))
            stale.emplace_back(name);
    }
    closedir(dir);
    int removed = 0;
    for (const std::string& name : stale) {
        std::string full = folder == "/" ? "/" + name : folder + "/" + name;
        struct stat st;
        // Only plain files: a link or folder of that name is not ours.
        if (lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(full.c_str()) == 0)
            removed++;
    }
    return removed;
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

namespace {

bool LinksRefused = false;  // see FilesRefuseLinks

}  // namespace

void FilesRefuseLinks(bool refuse) {
    LinksRefused = refuse;
}

LinkResult LinkNoReplace(const std::string& from, const std::string& to) {
    if (LinksRefused) {
        errno = EPERM;
        return LinkResult::Unsupported;
    }
    // link(2) neither follows a link at `from` nor replaces anything at `to`.
    if (link(from.c_str(), to.c_str()) != 0) {
        // Anything else (EPERM from vfat and exFAT, or from the system's
        // protection of another owner's file, EMLINK, a network file
        // system's refusal) says nothing of what a rename would do.
        bool failed = errno == EEXIST || errno == ENOENT || errno == ENOTDIR;
        return failed ? LinkResult::Failed : LinkResult::Unsupported;
    }
    FlushFolder(to);
    return LinkResult::Made;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
    if (!RenameRefusedFrom.empty() && from == RenameRefusedFrom) {
        errno = EIO;
        return false;
    }
    // Without this a power loss right after the rename could leave the name
    // on a file whose data never reached the disk.
    int fd = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
        int flushed = fsync(fd);
        int error = errno;
        close(fd);
        if (flushed != 0 && error != EINVAL) {
            errno = error;
            return false;
        }
    }
    if (rename(from.c_str(), to.c_str()) != 0)
        return false;
    FlushFolder(to);
    return true;
}

bool RemoveFile(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return false;
    // A read-only file is left alone: only a forced delete removes it.
    if (S_ISREG(st.st_mode) && !HasWriteBits(st))
        return false;
    return unlink(path.c_str()) == 0;
}

bool ForceRemoveFile(const std::string& path) {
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
