// The download's seam between its shared half (download.cpp here: the
// handles, the progress query, the abort and the release, download.h) and
// each back end (linux/download.cpp on libcurl, windows/download.cpp on
// WinHTTP), which starts the transfer into its file on a thread of its own.
#pragma once

#include <cstdint>
#include <memory>

// One transfer, as each back end has it.
struct DownloadTransfer;

/* What each back end provides */

// The bytes received so far, or the outcome (download.h); never blocks.
int64_t TransferProgress(const DownloadTransfer& transfer);
// Asks the transfer to stop, which then ends as DownloadAborted; does not wait.
void StopTransfer(DownloadTransfer& transfer);
// Waits for the transfer's thread to end.
void JoinTransfer(DownloadTransfer& transfer);

/* What the shared half gives the back ends */

// Keeps a started transfer under a new handle (> 0) and returns it.
int KeepTransfer(std::shared_ptr<DownloadTransfer> transfer);
