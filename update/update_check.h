// The player's update step at start-up: an earlier update's leftovers are
// removed, the server's newest version is asked for, and when it is newer
// the updater is written, offered and started.
#pragma once

#include <sys/types.h>

#include <string>

struct UpdateState {
    pid_t UpdaterPid = -1;  // the updater started on Yes; -1 before, or when it could not start
    bool UpdaterWritten = false;  // the last CheckForUpdate that returned 1 wrote the updater whole
};
extern UpdateState Update;

// Deletes "VELNOR_VOVAVI_RADIO.exe.old", then "last.bak", in currentDir when
// each exists and is not a folder, also when read-only. Nothing else goes.
void RemoveUpdateLeftovers(const std::string& currentDir);

// Asks server + "/lastlite.rqt" for the newest version. When it is newer
// than AppVersionText, part by part, removes whatever has the updater's name
// in currentDir, writes the updater there as a new file (the user's alone,
// executable), notes in Update.UpdaterWritten whether that worked, and
// returns 1 (also when the writing failed). Else
// deletes a leftover updater there (plain: a read-only one stays) and
// returns 0. When the server can't be reached: 0, and nothing is touched.
int CheckForUpdate(const std::string& currentDir, const std::string& server);

// Whether a package manager put the player in programFolder (ending in '/')
// and updates it there: the file PackageManagerMarker lies beside it (Scoop's
// manifest leaves it).
bool PackageManagerUpdates(const std::string& programFolder);

// Whether this player checks for updates at all: it carries a release key,
// was not built for a system package and was not put where it is by a
// package manager (which then updates it).
bool UpdateCheckEnabled();

// The whole step, between the settings and the window. currentDir ends in
// '/'; empty means the working folder could not be read: then nothing is
// done. In a folder the user can't write, does not own, or others can write
// nothing is done either. When the updater could not be written there is
// no offer and false is returned, as after No. On Yes to
// the offer the updater is started and true returned: the player must end
// at once with exit code 0, saving nothing.
bool RunUpdateCheck(const std::string& currentDir, const std::string& server);
