// The player's update step at start-up: an earlier update's leftovers are
// removed, the server's newest version is asked for, and when it is newer
// the updater is written, offered and started.
#pragma once

#include <sys/types.h>

#include <string>

struct UpdateState {
    pid_t UpdaterPid = -1;  // the updater started on Yes; -1 before, or when it could not start
};
extern UpdateState Update;

// Deletes "VELNOR_VOVAVI_RADIO.exe.old", then "last.bak", in currentDir when
// each exists and is not a folder, also when read-only. Nothing else goes.
void RemoveUpdateLeftovers(const std::string& currentDir);

// Asks server + "/lastlite.rqt" for the newest version. When it is newer
// than AppVersionText, part by part, writes the updater into currentDir with
// execute permission and returns 1 (also when the writing failed). Else
// deletes a leftover updater there (plain: a read-only one stays) and
// returns 0. When the server can't be reached: 0, and nothing is touched.
int CheckForUpdate(const std::string& currentDir, const std::string& server);

// Whether this build checks for updates at all: it carries a release key and
// was not installed by the package manager (which then updates it).
bool UpdateCheckEnabled();

// The whole step, between the settings and the window. currentDir ends in
// '/'; empty means the working folder could not be read: then nothing is
// done. In a folder the user can't write nothing is done either. On Yes to
// the offer the updater is started and true returned: the player must end
// at once with exit code 0, saving nothing.
bool RunUpdateCheck(const std::string& currentDir, const std::string& server);
