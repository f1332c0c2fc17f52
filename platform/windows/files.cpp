// The file layer on Windows: UTF-8 paths in the program, UTF-16 at every
// call; '/' and '\' both separate folders (the program builds paths with
// '/', and gives them back that way). The safety rules of the POSIX layer
// hold where Windows has the same danger: nothing is written through a
// symbolic link or junction someone else placed, new files are made with
// CREATE_NEW, and a name that is not exactly text (bad UTF-8, a NUL) names
// no file at all.
#include "platform/files.h"

#include <aclapi.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/text.h"
#include "platform/windows/wide_text.h"

namespace {

// Closes a handle on every path.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE && h != nullptr)
            CloseHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool Ok() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
};

// The UTF-16 form of a path for a Windows call, with '\' between folders.
// False for a name a call would read as another one: invalid UTF-8 would
// turn into U+FFFD and a NUL would cut it short.
bool WidePath(const std::string& path, std::wstring* wide) {
    if (path.empty() || path.find('\0') != std::string::npos || !IsValidUtf8(path)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    *wide = Utf8ToUtf16(path);
    for (wchar_t& c : *wide) {
        if (c == L'/')
            c = L'\\';
    }
    return true;
}

// A path from the system in the program's form: UTF-8 with '/'.
std::string ProgramPath(std::wstring_view wide) {
    std::string path = Utf16ToUtf8(wide);
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

// Stores the system's text for error in *reason (when asked) and fails.
bool Fail(std::string* reason, DWORD error) {
    if (reason != nullptr)
        *reason = SystemErrorText(error);
    SetLastError(error);
    return false;
}

bool FailWith(std::string* reason, const std::string& text) {
    if (reason != nullptr)
        *reason = text;
    return false;
}

constexpr char IsAFolder[] = "a folder, not a file";

bool Missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens path for its attributes and owner, the name itself when it is a link
// (followLinks false) or what it leads to.
HANDLE OpenForAttributes(const std::wstring& path, bool followLinks) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                       OPEN_EXISTING, flags, nullptr);
}

// A symbolic link, a junction or a mount point: a name standing for another
// one. Other reparse points (files kept in the cloud, deduplicated files)
// are files of their own.
bool IsLink(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
        return false;
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           IsReparseTagNameSurrogate(tag.ReparseTag);
}

// The user this process runs as.
std::vector<unsigned char> ProcessUser() {
    std::vector<unsigned char> buffer;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return buffer;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    buffer.resize(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        buffer.clear();
    CloseHandle(token);
    return buffer;
}

// True when the object behind handle belongs to the user running us.
bool OwnedByUs(HANDLE handle) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    std::vector<unsigned char> user = ProcessUser();
    bool ours = owner != nullptr && !user.empty() &&
                EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
    LocalFree(descriptor);
    return ours;
}

// The full name of the file behind handle, without the "\\?\" the system
// puts in front.
std::string FinalPath(HANDLE handle) {
    std::wstring name(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length >= name.size()) {
        name.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    if (length == 0 || length >= name.size())
        return {};
    name.resize(length);
    if (name.rfind(L"\\\\?\\UNC\\", 0) == 0)
        name = L"\\\\" + name.substr(8);
    else if (name.rfind(L"\\\\?\\", 0) == 0)
        name = name.substr(4);
    return ProgramPath(name);
}

bool WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

std::string CurrentDirectory() {
    DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0)
        return {};
    std::wstring wide(size, L'\0');
    DWORD length = GetCurrentDirectoryW(size, wide.data());
    if (length == 0 || length >= size)
        return {};
    wide.resize(length);
    // A path the file calls take only with the "\\?\" form would make every
    // file operation on it fail one by one.
    if (wide.size() + 1 >= MAX_PATH)
        return {};
    std::string dir = ProgramPath(wide);
    if (dir.back() != '/')
        dir.push_back('/');
    return dir;
}

// Only a name that is not there gives -1. A file the system shows but will
// not describe (its folder refuses us) gives 0: it exists, and a read of it
// fails, so it is never taken for missing and written over.
int64_t FileSize(const std::string& path) {
    std::wstring wide;
    if (!WidePath(path, &wide))
        return -1;
    Handle file(OpenForAttributes(wide, true));
    if (!file.Ok()) {
        DWORD error = GetLastError();
        if (Missing(error) || error == ERROR_INVALID_NAME)
            return -1;
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
            return Missing(GetLastError()) ? -1 : 0;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            return -2;
        return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.h, &info))
        return 0;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return -2;
    return (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

namespace {
std::string LookRefusedAt;  // see FilesFailLooksAt
}

void FilesFailLooksAt(const std::string& path) {
    LookRefusedAt = path;
}

PathKind LookAtPath(const std::string& path, std::string* reason) {
    if (!LookRefusedAt.empty() && path == LookRefusedAt) {
        // The seam stands for a failing disk: the same text as on Linux.
        errno = EIO;
        if (reason != nullptr)
            *reason = std::strerror(EIO);
        return PathKind::Unreadable;
    }
    std::wstring wide;
    if (!WidePath(path, &wide)) {
        Fail(reason, GetLastError());
        return PathKind::Unreadable;
    }
    Handle file(OpenForAttributes(wide, true));
    if (!file.Ok()) {
        DWORD error = GetLastError();
        Fail(reason, error);
        return Missing(error) ? PathKind::Missing : PathKind::Unreadable;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.h, &info)) {
        Fail(reason, GetLastError());
        return PathKind::Unreadable;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return PathKind::Folder;
    return GetFileType(file.h) == FILE_TYPE_DISK ? PathKind::File : PathKind::Other;
}

namespace {

bool SidIs(PSID sid, WELL_KNOWN_SID_TYPE type) {
    unsigned char buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

// Whoever else holds one of these rights on a folder can put a file there,
// or replace or rename one.
constexpr DWORD FolderWriteRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD |
                                    DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

}  // namespace

// The folder's owner is the user (or the Administrators group the user
// belongs to, which owns what elevated programs make), and its access list
// gives no write right to anyone but the user, the system and the
// administrators: folders made under C:\ give every signed-in user the
// right to add files, and are not private.
bool FolderIsPrivate(const std::string& folder) {
    std::wstring wide;
    if (!WidePath(folder, &wide))
        return false;
    Handle name(OpenForAttributes(wide, false));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!name.Ok() || IsLink(name.h) || !GetFileInformationByHandle(name.h, &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(name.h, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    std::vector<unsigned char> userBuffer = ProcessUser();
    PSID user =
        userBuffer.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(userBuffer.data())->User.Sid;
    unsigned char admins[SECURITY_MAX_SID_SIZE];
    DWORD adminsSize = sizeof admins;
    BOOL isAdmin = FALSE;
    bool adminsKnown =
        CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &adminsSize) &&
        CheckTokenMembership(nullptr, admins, &isAdmin);
    bool ours = user != nullptr && owner != nullptr &&
                (EqualSid(owner, user) || (adminsKnown && isAdmin && EqualSid(owner, admins)));
    // No access list at all lets everyone do everything.
    bool othersWrite = dacl == nullptr;
    for (DWORD i = 0; ours && !othersWrite && i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)))
            continue;
        // An entry only for what is made inside does not apply to the
        // folder itself; refusals never widen anything.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        PSID sid = &ace->SidStart;
        if ((ace->Mask & FolderWriteRights) == 0 || EqualSid(sid, user) ||
            SidIs(sid, WinLocalSystemSid) || SidIs(sid, WinBuiltinAdministratorsSid) ||
            SidIs(sid, WinCreatorOwnerSid) || (SidIs(sid, WinCreatorOwnerRightsSid)))
            continue;
        othersWrite = true;
    }
    LocalFree(descriptor);
    return ours && !othersWrite;
}

// Made with CREATE_NEW, so any name already there (a link that leads nowhere
// too) fails it, and with an access list of its own that lets the user
// alone in. Windows has no execute right to give: the name's ending makes a
// program.
bool WriteNewFile(const std::string& path, std::string_view bytes, bool /*executable*/,
                  std::string* reason) {
    std::wstring wide;
    if (!WidePath(path, &wide))
        return Fail(reason, GetLastError());
    std::vector<unsigned char> userBuffer = ProcessUser();
    if (userBuffer.empty())
        return Fail(reason, GetLastError());
    PSID user = reinterpret_cast<TOKEN_USER*>(userBuffer.data())->User.Sid;
    DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user);
    std::vector<unsigned char> aclBuffer(aclSize);
    PACL acl = reinterpret_cast<PACL>(aclBuffer.data());
    SECURITY_DESCRIPTOR descriptor{};
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return Fail(reason, GetLastError());
    SECURITY_ATTRIBUTES security{sizeof security, &descriptor, FALSE};
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, 0, &security, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return Fail(reason, GetLastError());
    DWORD error = WriteAll(handle, bytes) ? ERROR_SUCCESS : GetLastError();
    if (error == ERROR_SUCCESS && !CloseHandle(handle))
        error = GetLastError();
    else if (error != ERROR_SUCCESS)
        CloseHandle(handle);
    if (error != ERROR_SUCCESS) {
        DeleteFileW(wide.c_str());
        return Fail(reason, error == ERROR_SUCCESS ? ERROR_WRITE_FAULT : error);
    }
    return true;
}

namespace {

HANDLE HandleOf(const struct OpenFile& file) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(file.Handle));
}

bool IdentityOf(HANDLE handle, FileIdentity* identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info))
        return false;
    *identity = {info.dwVolumeSerialNumber,
                 (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return true;
}

}  // namespace

bool OpenForReading(const std::string& path, struct OpenFile* file, std::string* reason) {
    std::wstring wide;
    if (!WidePath(path, &wide))
        return Fail(reason, GetLastError());
    // The name itself: a link there is refused, not followed. Shared for
    // deletion, so that the name can be renamed while the file is held
    // open (the updater swaps in the release it checked); no writer gets in.
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT |
                                    FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return Fail(reason, GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    bool regular = !IsLink(handle) && GetFileType(handle) == FILE_TYPE_DISK &&
                   GetFileInformationByHandle(handle, &info) &&
                   !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (!regular) {
        CloseHandle(handle);
        return FailWith(reason, "not a regular file");
    }
    file->Handle = static_cast<int64_t>(reinterpret_cast<intptr_t>(handle));
    return true;
}

long ReadBlock(const struct OpenFile& file, unsigned char* buffer, size_t capacity) {
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(std::min<size_t>(capacity, 1u << 30));
    if (file.Handle == -1 || !ReadFile(HandleOf(file), buffer, want, &got, nullptr))
        return -1;
    return static_cast<long>(got);
}

void CloseFile(struct OpenFile* file) {
    if (file->Handle != -1)
        CloseHandle(HandleOf(*file));
    file->Handle = -1;
}

bool IdentityOfOpenFile(const struct OpenFile& file, FileIdentity* identity) {
    return file.Handle != -1 && IdentityOf(HandleOf(file), identity);
}

bool IdentityOfPath(const std::string& path, FileIdentity* identity) {
    std::wstring wide;
    if (!WidePath(path, &wide))
        return false;
    Handle name(OpenForAttributes(wide, false));
    return name.Ok() && IdentityOf(name.h, identity);
}

bool ReadWholeFile(const std::string& path, std::string* contents, std::string* reason) {
    std::wstring wide;
    if (!WidePath(path, &wide))
        return Fail(reason, GetLastError());
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return FailWith(reason, IsAFolder);
    Handle file(CreateFileW(wide.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Ok())
        return Fail(reason, GetLastError());
    // Only files on disk: a pipe would block the reader for good and a
    // device (CON, NUL, COM1) has no end.
    if (GetFileType(file.h) != FILE_TYPE_DISK)
        return FailWith(reason, "not a regular file");
    std::string data;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file.h, &size) && size.QuadPart > 0)
        data.reserve(static_cast<size_t>(size.QuadPart));
    char buffer[65536];
    while (true) {
        DWORD got = 0;
        if (!ReadFile(file.h, buffer, sizeof buffer, &got, nullptr))
            return Fail(reason, GetLastError());
        if (got == 0)
            break;
        data.append(buffer, got);
    }
    *contents = std::move(data);
    return true;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
    std::wstring wide;
    if (!WidePath(path, &wide))
        return false;
    // The name itself is opened, never what a link leads to: a link is
    // refused below instead of written through.
    Handle file(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Ok())
        return false;
    // The read-only attribute holds for every user; wine lets root write
    // such a file, Windows lets nobody.
    BY_HANDLE_FILE_INFORMATION info{};
    if (IsLink(file.h) || GetFileType(file.h) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (!SetEndOfFile(file.h))
        return false;
    return WriteAll(file.h, bytes);
}

bool ResolveOwnLink(const std::string& path, std::string* target, std::string* reason) {
    std::wstring wide;
    if (!WidePath(path, &wide)) {
        *target = path;
        return true;
    }
    Handle name(OpenForAttributes(wide, false));
    if (!name.Ok() || !IsLink(name.h)) {
        *target = path;
        return true;
    }
    if (!OwnedByUs(name.h)) {
        *reason = "symbolic link of another user";
        return false;
    }
    Handle file(OpenForAttributes(wide, true));
    if (!file.Ok()) {
        *reason = "symbolic link to no file: " + SystemErrorText(GetLastError());
        return false;
    }
    std::string resolved = FinalPath(file.h);
    if (resolved.empty() || !OwnedByUs(file.h)) {
        *reason = "symbolic link to a file of another user";
        return false;
    }
    *target = std::move(resolved);
    return true;
}

// The new contents go to a file of their own, made with CREATE_NEW beside
// the old one and flushed, and ReplaceFileW puts it in the old one's place:
// the old file's access list, attributes and other streams carry over, and a
// crash or a full disk leaves either the old or the new contents. A file
// that did not exist yet is moved into place with write-through.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, std::string* reason) {
    if (path.empty())
        return Fail(reason, ERROR_FILE_NOT_FOUND);
    std::string target;
    std::string refused;
    if (!ResolveOwnLink(path, &target, &refused))
        return FailWith(reason, refused);
    std::wstring wideTarget;
    if (!WidePath(target, &wideTarget))
        return Fail(reason, GetLastError());
    DWORD attributes = GetFileAttributesW(wideTarget.c_str());
    bool existed = attributes != INVALID_FILE_ATTRIBUTES;
    if (existed && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return FailWith(reason, IsAFolder);

    static std::atomic<unsigned> counter{0};
    std::wstring temp;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        WidePath(target + ".tmp" + ProcessStamp() + "-" + std::to_string(counter++), &temp);
        handle = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD error = GetLastError();
        if (handle == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS &&
            error != ERROR_ALREADY_EXISTS)
            return Fail(reason, error);
    }
    if (handle == INVALID_HANDLE_VALUE)
        return Fail(reason, ERROR_FILE_EXISTS);

    DWORD error = ERROR_SUCCESS;
    if (!WriteAll(handle, bytes) || !FlushFileBuffers(handle))
        error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
    CloseHandle(handle);
    // The attributes a user gives a file by hand stay. ReplaceFileW keeps
    // them on Windows, but wine's does not.
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (error == ERROR_SUCCESS && existed && (attributes & kept) &&
        !SetFileAttributesW(temp.c_str(), attributes & kept))
        error = GetLastError();
    if (error == ERROR_SUCCESS) {
        bool placed = existed
                          ? ReplaceFileW(wideTarget.c_str(), temp.c_str(), nullptr,
                                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                          : MoveFileExW(temp.c_str(), wideTarget.c_str(), MOVEFILE_WRITE_THROUGH);
        if (!placed)
            error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
    }
    if (error != ERROR_SUCCESS) {
        DeleteFileW(temp.c_str());
        return Fail(reason, error);
    }
    return true;
}

int RemoveStaleTemporaryFiles(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp";
    std::wstring pattern;
    if (!WidePath(folder + "/" + prefix + "*", &pattern))
        return 0;
    // Collected first: the folder is not changed while it is being read.
    std::vector<std::string> stale;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    do {
        // Only plain files: a link or folder of that name is not ours.
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        std::string name = Utf16ToUtf8(found.cFileName);
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // "<name>.tmp<id>.<start>-<counter>": the stamp lies between.
        std::string_view rest = std::string_view(name).substr(prefix.size());
        size_t dash = rest.rfind('-');
        if (dash == std::string_view::npos || rest.find('.') == std::string_view::npos ||
            rest.find_first_not_of("0123456789") != rest.find('.'))
            continue;
        if (!ProcessStampAlive(rest.substr(0, dash)))
            stale.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    int removed = 0;
    for (const std::string& name : stale) {
        std::wstring full;
        if (WidePath(folder + "/" + name, &full) && DeleteFileW(full.c_str()))
            removed++;
    }
    return removed;
}

bool FileIsWritable(const std::string& path) {
    std::wstring wide;
    if (!WidePath(path, &wide))
        return false;
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return false;
    // The access list decides: ask for write access without writing.
    Handle file(CreateFileW(wide.c_str(), GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.Ok();
}

namespace {
std::string RenameRefusedFrom;  // see FilesFailRenamesFrom
}

void FilesFailRenamesFrom(const std::string& path) {
    RenameRefusedFrom = path;
}

namespace {

// The two names of a rename in the system's form; false for a rename the
// test seam refuses or a name that is no text.
bool RenameNames(const std::string& from, const std::string& to, std::wstring* wideFrom,
                 std::wstring* wideTo) {
    if (!RenameRefusedFrom.empty() && from == RenameRefusedFrom) {
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return WidePath(from, wideFrom) && WidePath(to, wideTo);
}

}  // namespace

bool RenameNoReplace(const std::string& from, const std::string& to) {
    std::wstring wideFrom, wideTo;
    if (!RenameNames(from, to, &wideFrom, &wideTo))
        return false;
    // Without MOVEFILE_REPLACE_EXISTING the system refuses an existing `to`
    // in the same step as the rename.
    return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_WRITE_THROUGH);
}

namespace {
bool LinksRefused = false;  // see FilesRefuseLinks
}

void FilesRefuseLinks(bool refuse) {
    LinksRefused = refuse;
}

LinkResult LinkNoReplace(const std::string& from, const std::string& to) {
    if (LinksRefused) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return LinkResult::Unsupported;
    }
    std::wstring wideFrom, wideTo;
    if (!WidePath(from, &wideFrom) || !WidePath(to, &wideTo))
        return LinkResult::Failed;
    // The system refuses an existing `to`. The folder entry is journaled by
    // the file system with the link.
    if (CreateHardLinkW(wideTo.c_str(), wideFrom.c_str(), nullptr))
        return LinkResult::Made;
    // Anything else (FAT and exFAT answer that they cannot, a file has at
    // most 1024 names, a network share may refuse) says nothing of what a
    // rename would do.
    DWORD error = GetLastError();
    bool failed = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS || Missing(error);
    return failed ? LinkResult::Failed : LinkResult::Unsupported;
}

// A program's image stays in use until its last process has ended, and the
// system refuses to replace its name until then; a player that was asked to
// end takes a moment to go.
bool RenameReplacing(const std::string& from, const std::string& to) {
    std::wstring wideFrom, wideTo;
    if (!RenameNames(from, to, &wideFrom, &wideTo))
        return false;
    constexpr ULONGLONG RetryMs = 10000;
    const ULONGLONG deadline = GetTickCount64() + RetryMs;
    while (true) {
        if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        DWORD error = GetLastError();
        bool inUse = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
        if (!inUse || GetTickCount64() >= deadline) {
            SetLastError(error);
            return false;
        }
        Sleep(100);
    }
}

bool RemoveFile(const std::string& path) {
    std::wstring wide;
    if (!WidePath(path, &wide))
        return false;
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // A read-only file is left alone: only a forced delete removes it.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        return false;
    return DeleteFileW(wide.c_str());
}

bool ForceRemoveFile(const std::string& path) {
    std::wstring wide;
    if (!WidePath(path, &wide))
        return false;
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // A link goes as it is: its attributes are left alone.
    if ((attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        SetFileAttributesW(wide.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    return DeleteFileW(wide.c_str());
}

// The read-only attribute of a folder means nothing on Windows (the shell
// uses it for folders it shows its own way), so the test is a real one: a
// hidden file is made in the folder and deleted again on closing.
bool FolderIsWritable(const std::string& folder) {
    std::wstring wide;
    if (!WidePath(folder, &wide))
        return false;
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    static std::atomic<unsigned> counter{0};
    if (wide.back() != L'\\')
        wide.push_back(L'\\');
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::wstring probe = wide + L".vv-write-test-" + std::to_wstring(GetCurrentProcessId()) +
                             L"-" + std::to_wstring(counter++);
        Handle file(CreateFileW(
            probe.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (file.Ok())
            return true;
        DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

// Windows runs a program by its name's ending, not by a permission: any
// file that is there will do.
bool MakeExecutable(const std::string& path) {
    int64_t size = FileSize(path);
    return size >= 0;
}
