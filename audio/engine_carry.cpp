/*
 * Replaces an installed engine library that is older than the carried one. Nothing is written
 * until presence, version and folder have been checked in turn, and a null reason is accepted
 * throughout.
 */
#include "audio/engine_carry.h"

#include "platform/files.h"
#include "platform/library_file.h"

EngineCarry PlaceCarriedEngine(const std::string& enginePath, std::string_view image,
                               uint32_t version, std::string* reason) {
    if (image.empty() || LookAtPath(enginePath) != PathKind::File)
        return EngineCarry::Kept;
    std::optional<uint32_t> installed = LibraryFileVersion(enginePath);
    // A library that states no version falls through and is replaced; an equal version stays.
    if (installed && *installed >= version)
        return EngineCarry::Kept;
    // Keeps the slash: "/a/e.so" gives "/a/", and "/e.so" gives "/" rather than an empty path.
    const size_t slash = enginePath.rfind('/');
    const std::string folder = slash == std::string::npos ? "./" : enginePath.substr(0, slash + 1);
    // Elsewhere someone else could have put a library of theirs there, or
    // could swap one in between.
    if (!FolderIsWritable(folder) || !FolderIsPrivate(folder)) {
        if (reason)
            *reason = "its folder is not the user's alone";
        return EngineCarry::NotReplaced;
    }
    std::string why;
    if (!ReplaceLibraryFile(enginePath, image, &why)) {
        if (reason)
            *reason = why;
        return EngineCarry::NotReplaced;
    }
    return EngineCarry::Replaced;
}
