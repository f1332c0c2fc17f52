#include "updater/updater.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "catalogue/server_address.h"
#include "platform/download.h"
#include "platform/files.h"
#include "platform/gui.h"
#include "platform/http.h"
#include "platform/process.h"
#include "update/release_signature.h"
#include "velnor_config.h"

UpdaterState Updater;

namespace {

constexpr int WindowWidth = 220;
constexpr int WindowHeight = 25;

// The two small files come on a thread of their own so that a slow server
// never freezes the window; the release's check waits for them.
void FetchReleaseNotes(std::shared_ptr<ReleaseNotes> notes, const std::string& server) {
    auto fetch = [notes, server] {
        HttpOptions small;
        small.MaxBytes = VersionFileMaxBytes;
        // A failure's reason goes to stderr for a report; the window says
        // only that the update failed.
        auto get = [&](const std::string& url) {
            std::string reason;
            std::optional<std::string> body = HttpGet(url, small, &reason);
            if (!body)
                std::fprintf(stderr, "not downloaded from %s: %s\n", url.c_str(), reason.c_str());
            return body;
        };
        notes->VersionFile = get(server + VersionFilePath);
        notes->SignatureFile = get(server + SignatureFilePath);
        notes->Done = true;
    };
    try {
        std::thread(fetch).detach();
    } catch (const std::system_error&) {
        notes->Done = true;  // nothing fetched: the release will be refused
    }
}

// The downloaded file is the player that the release key signed for this
// platform, for a version newer than this updater's own (the player's it
// came with). The bytes checked are those read from *file, left open so
// that no other file can take its identity (*checked) while the name is
// compared with it.
bool ReleaseIsAuthentic(const std::string& path, OpenFile* opened, FileIdentity* checked) {
    const ReleaseNotes& notes = *Updater.Notes;
    if (!notes.VersionFile || !notes.SignatureFile || !OpenForReading(path, opened))
        return false;
    const OpenFile& file = *opened;
    int64_t total = 0;
    auto read = [&file, &total](unsigned char* buffer, size_t capacity) -> long {
        long n = ReadBlock(file, buffer, capacity);
        total += n > 0 ? n : 0;
        return total > MaxReleaseBytes ? -1 : n;
    };
    Sha512Digest digest;
    bool hashed = IdentityOfOpenFile(file, checked) && Sha512OfStream(read, &digest);
    return hashed && ReleaseAccepted(DecodeReleaseKey(UpdatePublicKey), AppVersionText,
                                     *notes.VersionFile, digest, *notes.SignatureFile);
}

// True while the name still holds the file that was checked, not another
// one put in its place since.
bool StillTheCheckedFile(const std::string& path, const FileIdentity& checked) {
    FileIdentity now;
    return IdentityOfPath(path, &now) && now == checked;
}

void StopUpdater() {
    Updater.TicksStopped = 1;
    Updater.QuitRequested = 1;
}

// Test seam: every file operation of the install ends here, so that a test
// can stop the updater after any of them and kill it there.
void FileStepDone(const char* what) {
    Updater.FileSteps++;
    if (Updater.HaltAfterStep != Updater.FileSteps)
        return;
    std::fprintf(stderr, "velnorupd: halted after file step %d (%s)\n", Updater.FileSteps, what);
    std::fflush(stderr);
    // Waits to be killed; should nobody come, ends as a kill would.
    std::this_thread::sleep_for(std::chrono::seconds(60));
    std::_Exit(0);
}

// The second name ".old" goes again; the file keeps its first one.
void DropSecondName(const std::string& old) {
    if (!RemoveFile(old))
        ForceRemoveFile(old);
    FileStepDone("second name removed");
}

// The release is refused: the download goes, once, and the ticks stop, so
// the field says so until the window is closed.
void RefuseAfterTheCheck(const std::string& download) {
    ForceRemoveFile(download);
    FileStepDone("download removed");
    GuiSetText(StatusField, StatusFailed);
    Updater.TicksStopped = 1;
}

// Puts the checked download in the player's place, the old player under
// ".old". Where the file system has hard links, the old player gets the
// second name ".old" first and one rename then replaces the player's name,
// so that the name holds a whole player at every moment, a kill or a power
// loss included; where no hard link can be made (FAT, exFAT, a share that
// refuses one) two renames do it. false when the swap did not happen: the
// box or the field has said so.
bool SwapInRelease(const std::string& download, const std::string& player,
                   const FileIdentity& checked) {
    const std::string old = player + ".old";
    // Never over anything: a stale ".old" makes this fail too.
    LinkResult kept = LinkNoReplace(player, old);
    if (kept == LinkResult::Made) {
        FileStepDone("old player kept as .old");
        // The file put in place is the one checked: a file swapped in under
        // the download's name since is refused.
        if (!StillTheCheckedFile(download, checked)) {
            DropSecondName(old);
            RefuseAfterTheCheck(download);
            return false;
        }
        if (!RenameReplacing(download, player)) {
            // The player is untouched; the checked download stays for a
            // later try.
            DropSecondName(old);
            GuiMessageBox(FailureTitle, FailureText, GuiButtons::Ok);
            StopUpdater();
            return false;
        }
        FileStepDone("release in the player's place");
        return true;
    }
    if (kept == LinkResult::Failed || !RenameNoReplace(player, old)) {
        GuiMessageBox(FailureTitle, FailureText, GuiButtons::Ok);
        StopUpdater();
        return false;
    }
    FileStepDone("old player renamed to .old");
    if (!StillTheCheckedFile(download, checked)) {
        RenameNoReplace(old, player);
        FileStepDone("old player back");
        RefuseAfterTheCheck(download);
        return false;
    }
    if (!RenameNoReplace(download, player)) {
        // The old player goes back under its name: the folder is never left
        // without one. The checked download stays for a later try.
        RenameNoReplace(old, player);
        FileStepDone("old player back");
        GuiMessageBox(FailureTitle, FailureText, GuiButtons::Ok);
        StopUpdater();
        return false;
    }
    FileStepDone("release renamed to the player's name");
    return true;
}

// The download has finished: check it, put it in place of the player, ask.
void InstallRelease() {
    GuiSetText(StatusField, StatusFinished);
    if (!Updater.Notes || !Updater.Notes->Done)
        return;  // the signature is still on its way: next tick
    const std::string download = Updater.CurrentDir + DownloadFileName;
    const std::string player = Updater.CurrentDir + PlayerFileName;
    const std::string old = player + ".old";
    // Held open until the swap is over.
    struct Held {
        OpenFile file;
        ~Held() { CloseFile(&file); }
    } held;
    FileIdentity checked;
    bool authentic = ReleaseIsAuthentic(download, &held.file, &checked);
    if (Updater.AfterCheck != nullptr)
        Updater.AfterCheck();
    if (!authentic || !StillTheCheckedFile(download, checked)) {
        // Deleted once; the ticks stop, so the field keeps saying so until
        // the user closes the window, and a later updater's download of the
        // same name is left alone.
        RefuseAfterTheCheck(download);
        return;
    }
    MakeExecutable(download);
    FileStepDone("download made executable");
    if (!SwapInRelease(download, player, checked))
        return;
    ForceRemoveFile(old);
    FileStepDone("old player removed");
    if (GuiMessageBox(QuestionTitle, QuestionText, GuiButtons::YesNo) == GuiAnswer::Yes) {
        ForceRemoveFile(old);
        Updater.StartPlayer = 1;  // by RunUpdater, as its last step
    }
    StopUpdater();
}

}  // namespace

std::string ProgressText(int64_t bytes) {
    return "Downloading : " + std::to_string(bytes / 1024) + " ko";
}

bool OpenUpdaterWindow() {
    if (!GuiInit())
        return false;
    int x = (GuiScreenWidth() - WindowWidth) / 2;
    int y = (GuiScreenHeight() - WindowHeight) / 2;
    if (!GuiOpenWindow(UpdaterWindow, x, y, WindowWidth, WindowHeight, UpdaterTitle))
        return false;
    GuiSetStayOnTop(true);
    GuiAddTextField(StatusField, 0, 0, WindowWidth, WindowHeight, "");
    GuiSetTextFieldColours(StatusField, 0x00FF00, 0x000000);
    GuiAddTimer(ProgressTimer, 20);
    GuiShowWindow(true);
    return true;
}

void StartReleaseDownload() {
    Updater.Notes = std::make_shared<ReleaseNotes>();
    FetchReleaseNotes(Updater.Notes, Updater.ServerAddress);
    // Without a readable working folder there is nowhere to put the file.
    Updater.DownloadHandle =
        Updater.CurrentDir.empty()
            ? 0
            : StartDownload(Updater.ServerAddress + ReleaseFilePath,
                            Updater.CurrentDir + DownloadFileName, MaxReleaseBytes);
}

void ProgressTick() {
    // A download that could not start at all counts as failed.
    int64_t progress =
        Updater.DownloadHandle != 0 ? DownloadProgress(Updater.DownloadHandle) : DownloadFailed;
    if (progress == DownloadFinished)
        InstallRelease();
    else if (progress == DownloadFailed)
        GuiSetText(StatusField, StatusFailed);
    else if (progress == DownloadAborted)
        GuiSetText(StatusField, StatusAborted);
    else
        GuiSetText(StatusField, ProgressText(progress));
}

bool UpdaterPass(int timeoutMs) {
    GuiEvent e = WaitEvent(timeoutMs);
    if (e.kind == GuiEventKind::Timer && e.number == ProgressTimer && !Updater.TicksStopped)
        ProgressTick();
    return e.kind != GuiEventKind::CloseRequest && !Updater.QuitRequested;
}

int RunUpdater() {
    Updater = UpdaterState{};
    Updater.CurrentDir = CurrentDirectory();
    ServerChoice server = ChooseCatalogueServerAtStart();
    if (!server.warning.empty())
        std::fprintf(stderr, "%s\n", server.warning.c_str());
    Updater.ServerAddress = server.server;
    if (std::optional<std::string> halt = EnvironmentValue(HaltAfterVariable))
        Updater.HaltAfterStep = std::atoi(halt->c_str());
    if (!OpenUpdaterWindow()) {
        std::fprintf(stderr, "velnorupd: cannot open the window\n");
        GuiShutdown();
        return 0;
    }
    StartReleaseDownload();
    while (UpdaterPass(30)) {
    }
    GuiShutdown();
    // A download still running is cut off; a partial file may remain and
    // the next update replaces it.
    ReleaseDownload(Updater.DownloadHandle);
    // The new player deletes this updater at its start, and Windows deletes
    // no running program: it starts only once the window is gone (which
    // takes seconds under wine) and this process is about to end.
    if (Updater.StartPlayer)
        StartDetached(Updater.CurrentDir + PlayerFileName);
    return 0;
}
