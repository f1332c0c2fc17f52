// One player per folder: two players in one folder would overwrite each
// other's settings file. The first start in a folder holds it; a later one
// asks the holder to show its window and ends. GUI thread only.
#pragma once

#include <cstdint>
#include <string>

enum class FolderClaim : uint8_t {
    Held,         // this process holds the folder (also when the system offers no lock)
    Taken,        // another player holds it and was asked to show its window
    Unreachable,  // another player holds it and could not be asked
};

// Claims the folder for this process. While it is held, a later start's
// request arrives as a RemoteRaise event of the GUI layer, which must be
// initialised. The claim ends with ReleaseFolder or with the process.
FolderClaim ClaimFolder(const std::string& folder);
void ReleaseFolder();
