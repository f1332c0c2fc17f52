// The updater program: a one-line window that shows the download of the new
// player, checks the release's signature, swaps the new player in for the
// old one and offers to start it. It works in the folder it was started in.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

/* Numbered identifiers */
inline constexpr int UpdaterWindow = 0;
inline constexpr int StatusField = 1;    // the one-line field filling the window
inline constexpr int ProgressTimer = 1;  // window timer, every 20 ms

/* Fixed texts: the updater has no language setting */
inline constexpr char UpdaterTitle[] = "Velnor StreatRadio Lite Updater";
inline constexpr char StatusFinished[] = "Download finished";
inline constexpr char StatusFailed[] = "Download failed";
inline constexpr char StatusAborted[] = "Download aborted";
inline constexpr char QuestionTitle[] = "OK !";
inline constexpr char QuestionText[] =
    "Lancer le programme ?\nDas Programm starten?\n\xC2\xBFIniciar el programa?\nStart the "
    "program?";
inline constexpr char FailureTitle[] = "NOK !";
inline constexpr char FailureText[] = "VELNOR_VOVAVI_VEDIRavod.exe introuvable";
inline constexpr char DownloadFileName[] = "lastlite.bak";

// Test seam: a number N here makes the updater halt after the N-th file
// operation of its install (saying so on stderr) and wait to be killed.
inline constexpr char HaltAfterVariable[] = "VELNOR_UPDATER_HALT_AFTER";

// A player is a few megabytes; a download that passes this is cut off.
inline constexpr int64_t MaxReleaseBytes = int64_t{256} << 20;

// The version file and the signature, fetched on a thread of their own
// beside the release. The thread fills the two texts, then sets Done; the
// UI thread reads them only once Done is set.
struct ReleaseNotes {
    std::optional<std::string> VersionFile;    // "lastlite.rqt"; nothing when not fetched
    std::optional<std::string> SignatureFile;  // "lastlite.bak.sig"
    std::atomic<bool> Done{false};
};

// The updater's state, used on the UI thread. One instance, `Updater`.
struct UpdaterState {
    std::string CurrentDir;               // working folder, ends in '/'; empty: unreadable
    std::string ServerAddress;            // catalogue server, chosen as the player does
    int DownloadHandle = 0;               // the release download; 0: it could not start
    std::shared_ptr<ReleaseNotes> Notes;  // version file and signature of the release
    int8_t TicksStopped = 0;              // 1: ProgressTimer ticks are no longer handled
    int8_t QuitRequested = 0;             // 1 ends the event loop
    int8_t StartPlayer = 0;               // 1: the new player starts once the window is gone
    void (*AfterCheck)() = nullptr;       // test seam: runs between the check and the swap
    int FileSteps = 0;                    // file operations of the install done so far
    int HaltAfterStep = 0;                // test seam: halts after that file operation; 0 never
};
extern UpdaterState Updater;

// "Downloading : " + whole kilobytes (bytes / 1024) + " ko".
std::string ProgressText(int64_t bytes);

// Opens the window centred and on top, with StatusField and ProgressTimer;
// false when no window can be opened.
bool OpenUpdaterWindow();
// Starts the release's download into "lastlite.bak" and the fetch of its
// version file and signature.
void StartReleaseDownload();
// One tick of ProgressTimer: shows the progress; once the download has
// finished, checks it, swaps it in and asks whether to start it.
void ProgressTick();
// One pass of the event loop; false once the loop must end.
bool UpdaterPass(int timeoutMs);
// The whole program. Returns the exit code (always 0).
int RunUpdater();
