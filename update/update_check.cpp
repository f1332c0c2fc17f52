#include "update/update_check.h"

#include <cstdio>

#include "messages/messages.h"
#include "platform/files.h"
#include "platform/gui.h"
#include "platform/http.h"
#include "platform/installed_entry.h"
#include "platform/process.h"
#include "platform/text.h"
#include "update/release_signature.h"
#include "update/updater_image.h"
#include "update/version.h"
#include "velnor_config.h"

UpdateState Update;

void RemoveUpdateLeftovers(const std::string& currentDir) {
    for (const char* name : {"VELNOR_VOVAVI_RADIO.exe.old", "last.bak"}) {
        std::string path = currentDir + name;
        if (FileSize(path) >= 0)
            ForceRemoveFile(path);
    }
}

int CheckForUpdate(const std::string& currentDir, const std::string& server) {
    // An empty version file names no version, like an error page: it is an
    // answer, so a leftover updater still goes.
    HttpOptions versionFile;
    versionFile.MaxBytes = VersionFileMaxBytes;
    versionFile.EmptyIsBody = true;
    std::string reason;
    std::optional<std::string> body = HttpGet(server + VersionFilePath, versionFile, &reason);
    if (!body) {
        std::fprintf(stderr, "version not checked at %s: %s\n", (server + VersionFilePath).c_str(),
                     reason.c_str());
        return 0;
    }
    std::string updater = currentDir + UpdaterFileName;
    if (VersionIsNewer(AppVersionText, DecodeUtf8(*body))) {
        // Always a fresh file of our own: whatever had the name goes first (a
        // stale updater of an older version, which would compare releases
        // with its own older version; a link, which is never written through).
        ForceRemoveFile(updater);
        Update.UpdaterWritten = WriteNewFile(updater, UpdaterImage(), true);
        return 1;
    }
    // No update due: an updater left from an earlier one goes. While it
    // still runs the deletion may fail; a later start tries again.
    if (FileSize(updater) >= 0)
        RemoveFile(updater);
    return 0;
}

bool PackageManagerUpdates(const std::string& programFolder) {
    return !programFolder.empty() && FileSize(programFolder + PackageManagerMarker) >= 0;
}

bool UpdateCheckEnabled() {
    return !PackagedBuild && !PackageManagerUpdates(ProgramFolder()) &&
           DecodeReleaseKey(UpdatePublicKey).has_value();
}

bool RunUpdateCheck(const std::string& currentDir, const std::string& server) {
    // Only in a folder of the user's that no one else can write: elsewhere
    // another user could put a program of theirs under the updater's name.
    if (currentDir.empty() || !FolderIsWritable(currentDir) || !FolderIsPrivate(currentDir))
        return false;
    // A self-update replaces only the player's file: the installed-programs
    // entry of an installed copy learns the new version here.
    RecordInstalledVersion(currentDir, AppVersionText);
    RemoveUpdateLeftovers(currentDir);
    if (!UpdateCheckEnabled() || CheckForUpdate(currentDir, server) != 1)
        return false;
    // Without the updater written whole there is nothing to offer: start-up
    // goes on as after No.
    if (!Update.UpdaterWritten)
        return false;
    // No window exists yet: the box has no owner.
    if (GuiMessageBox(Msg.MsgUpdateTitle, Msg.MsgUpdatePrompt, GuiButtons::YesNo) != GuiAnswer::Yes)
        return false;
    // Started directly, not elevated: the folder is the user's own, and an
    // updater running as root would leave a player and files the user can't
    // replace. It inherits this working folder, on which it relies.
    Update.UpdaterPid = StartDetached(currentDir + UpdaterFileName);
    return true;
}
