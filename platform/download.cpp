// The download's half both back ends share: its handles. The transfers
// themselves are the back ends' (download_transfer.h).
#include "platform/download.h"

#include <map>
#include <mutex>

#include "platform/download_transfer.h"

namespace {

// Handles are looked up under this lock only by the callers' threads; the
// transfer threads never take it, so a progress query never waits on one.
std::mutex RegistryLock;
std::map<int, std::shared_ptr<DownloadTransfer>> Registry;
int NextHandle = 1;

}  // namespace

int KeepTransfer(std::shared_ptr<DownloadTransfer> transfer) {
    std::lock_guard<std::mutex> lock(RegistryLock);
    int handle = NextHandle++;
    Registry[handle] = std::move(transfer);
    return handle;
}

int64_t DownloadProgress(int handle) {
    std::shared_ptr<DownloadTransfer> t;
    {
        std::lock_guard<std::mutex> lock(RegistryLock);
        auto it = Registry.find(handle);
        if (it == Registry.end())
            return DownloadFailed;
        t = it->second;
    }
    return TransferProgress(*t);
}

void AbortDownload(int handle) {
    std::lock_guard<std::mutex> lock(RegistryLock);
    auto it = Registry.find(handle);
    if (it != Registry.end())
        StopTransfer(*it->second);
}

void ReleaseDownload(int handle) {
    std::shared_ptr<DownloadTransfer> t;
    {
        std::lock_guard<std::mutex> lock(RegistryLock);
        auto it = Registry.find(handle);
        if (it == Registry.end())
            return;
        t = std::move(it->second);
        Registry.erase(it);
    }
    StopTransfer(*t);
    JoinTransfer(*t);
}
