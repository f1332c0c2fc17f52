/*
 * Reads a version number out of an ELF library without loading it, and swaps in a new copy of such
 * a file. LibraryFileVersion walks the program headers, reads note segments into memory and lets
 * VersionInNotes look for the one matching note; a file without it gives no version.
 * ReplaceLibraryFile writes a sibling file, flushes it and renames it over the old one, so the
 * path does not name a half-written library.
 */
#include "platform/library_file.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/files.h"

namespace {

// Closes the descriptor on every path.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            close(fd);
    }
};

// pread may return fewer bytes than asked, so the loop goes on until size is used up; end of file
// before that counts as failure.
bool ReadAt(int fd, void* into, size_t size, off_t at) {
    char* p = static_cast<char*>(into);
    while (size > 0) {
        ssize_t n = pread(fd, p, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

constexpr char VersionOwner[] = "Vovavi";  // seven bytes with its zero
constexpr uint32_t VersionType = 1;
// A note segment of a library is a few hundred bytes; more is no library of ours.
constexpr uint64_t MostNoteBytes = 64 * 1024;

// Each note is a 12-byte head (name size, data size, type), then name and data, both padded to the
// alignment. With alignment 4, a name size of 7 pads to 8: for a note at 0 the data starts at 20,
// and 4 bytes of it put the next note at 24.
std::optional<uint32_t> VersionInNotes(const std::vector<char>& notes, uint64_t alignment) {
    auto rounded = [alignment](uint64_t n) { return (n + alignment - 1) / alignment * alignment; };
    uint64_t at = 0;
    while (at + 12 <= notes.size()) {
        uint32_t head[3];
        std::memcpy(head, notes.data() + at, sizeof head);
        const uint64_t name = at + 12;
        const uint64_t desc = name + rounded(head[0]);
        const uint64_t next = desc + rounded(head[1]);
        // The sizes come from the file, so both ends are checked before name and data are read.
        if (desc > notes.size() || next > notes.size())
            return std::nullopt;
        if (head[0] == sizeof VersionOwner && head[1] == 4 && head[2] == VersionType &&
            std::memcmp(notes.data() + name, VersionOwner, sizeof VersionOwner) == 0) {
            uint32_t version;
            std::memcpy(&version, notes.data() + desc, sizeof version);
            return version;
        }
        at = next;
    }
    return std::nullopt;
}

}  // namespace

// The notes are found as the loader finds them, through the program
// headers: stripping leaves those alone.
std::optional<uint32_t> LibraryFileVersion(const std::string& path) {
    // O_NONBLOCK keeps open from waiting on a pipe without a writer; the regular-file test then
    // rejects it.
    Descriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    struct stat st;
    if (file.fd < 0 || fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    Elf64_Ehdr header;
    if (!ReadAt(file.fd, &header, sizeof header, 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum > 256)
        return std::nullopt;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        if (!ReadAt(file.fd, &segment, sizeof segment,
                    static_cast<off_t>(header.e_phoff + i * sizeof segment)))
            return std::nullopt;
        if (segment.p_type != PT_NOTE || segment.p_filesz > MostNoteBytes)
            continue;
        std::vector<char> notes(segment.p_filesz);
        if (!ReadAt(file.fd, notes.data(), notes.size(), static_cast<off_t>(segment.p_offset)))
            return std::nullopt;
        if (auto version = VersionInNotes(notes, segment.p_align == 8 ? 8 : 4))
            return version;
    }
    return std::nullopt;
}

bool ReplaceLibraryFile(const std::string& path, std::string_view bytes, std::string* reason) {
    const std::string temporary = path + ".new";
    ForceRemoveFile(temporary);
    if (!WriteNewFile(temporary, bytes, false, reason))
        return false;
    // On disk before it takes the name: a crash then leaves the old library
    // or the whole new one.
    Descriptor written{open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (written.fd < 0 || fsync(written.fd) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
        // The text is taken before unlink, which may overwrite errno.
        if (reason)
            *reason = strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself last. "/a/b.so" gives "/a/", a bare name gives
    // "."; failure is ignored, as the new file is already in place.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    Descriptor directory{open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (directory.fd >= 0)
        fsync(directory.fd);
    return true;
}
