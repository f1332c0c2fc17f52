// TLS fronts of Windows tests under wine, run by host programs.
#include "tests/support/windows/tls_front.h"

#include <windows.h>

#include "platform/windows/wide_text.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/wait.h"

namespace vvtest {

namespace {

using UnixNameOf = char*(CDECL*)(const wchar_t*);

// Wine's kernel32 exports this call and Windows' own does not, so a null result also tells
// UnderWine where it runs. Looking it up at run time lets the program load on both.
UnixNameOf UnixNameCall() {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel != nullptr ? reinterpret_cast<UnixNameOf>(reinterpret_cast<void*>(
                                   GetProcAddress(kernel, "wine_get_unix_file_name")))
                             : nullptr;
}

// The host's name of a Windows path; "" when there is none.
std::string HostPath(const std::string& path) {
    UnixNameOf call = UnixNameCall();
    if (call == nullptr)
        return {};
    std::wstring wide = Utf8ToUtf16(path);
    char* name = call(wide.c_str());
    if (name == nullptr)
        return {};
    std::string result = name;
    // The name was allocated on the process heap for the caller, so it is freed here, after the
    // copy into result.
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Runs script with the host's shell in dir (a Windows path) and waits for
// its end; "" on success, else what it wrote.
std::string RunHostScript(const std::string& dir, const std::string& name,
                          const std::string& script, Seconds limit) {
    // For the name "start" the script is start.sh, its output start.log and its exit code
    // start.status, all in dir. set -e stands inside the parentheses, so a failing command ends
    // that subshell while the lines after it still record the code.
    const std::string hostDir = HostPath(dir);
    if (hostDir.empty())
        return "no host path for " + dir;
    // The status file appears whole, by a rename, once the script ended.
    WriteFile(dir + "/" + name + ".sh", "cd '" + hostDir + "' || exit 1\n( set -e\n" + script +
                                            "\n) > " + name + ".log 2>&1 < /dev/null\necho $? > " +
                                            name + ".tmp\nmv " + name + ".tmp " + name +
                                            ".status\n");
    // Wine splits the command line by the Windows rules: double quotes.
    std::wstring command = Utf8ToUtf16("/bin/sh \"" + hostDir + "/" + name + ".sh\"");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"/bin/sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return "the host's shell could not be started";
    // The handles are not needed: the script's end is learned from its status file, not from the
    // process.
    if (process.hProcess != nullptr)
        CloseHandle(process.hProcess);
    if (process.hThread != nullptr)
        CloseHandle(process.hThread);
    const std::string status = dir + "/" + name + ".status";
    // A time-out ends the wait, not the script, which may still be running on the host.
    if (!WaitUntil(limit, [&] { return !ReadFile(status).empty(); }))
        return name + " did not end: " + ReadFile(dir + "/" + name + ".log");
    // echo ends the code with a newline, so success reads "0\n".
    if (ReadFile(status) != "0\n")
        return name + " failed: " + ReadFile(dir + "/" + name + ".log");
    return {};
}

}  // namespace

bool UnderWine() {
    return UnixNameCall() != nullptr;
}

// Makes the certificates once, then tries up to three times to bring both fronts up. Error is
// empty when they run and otherwise says what failed, so check it before using the URLs or CaPem.
TlsFronts::TlsFronts(const std::string& dir, int backendPort) : dir_(dir) {
    if (!UnderWine()) {
        Error = "not under wine: no host programs";
        return;
    }
    CaPem = dir + "/ca.pem";
    // -nodes leaves the keys without a passphrase; nobody could type one, as the scripts read from
    // /dev/null.
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    // Builds the shell lines for one front, which uses name.pem and name.key. fork keeps it
    // listening after the first connection, and timeout ends it after 300 seconds even if the
    // destructor never runs. The number noted in fronts.pids is that of timeout, which passes a
    // TERM on to socat.
    auto front = [&](const std::string& name, int port) {
        return "timeout 300 socat OPENSSL-LISTEN:" + std::to_string(port) +
               ",bind=127.0.0.1,reuseaddr,fork,cert=" + name + ".pem,key=" + name +
               ".key,verify=0 TCP:127.0.0.1:" + std::to_string(backendPort) + " > " + name +
               "-front.log 2>&1 < /dev/null &\necho $! >> fronts.pids\n";
    };
    // Both server certificates are for localhost, and they differ in their signer: trusted.pem is
    // signed by the test CA, selfsigned.pem by its own key. A client that trusts ca.pem can thus
    // accept the first and still refuse the second.
    Error = RunHostScript(
        dir, "certificates",
        "command -v openssl > /dev/null && command -v socat > /dev/null\n"
        "openssl req -x509" +
            ec +
            "-keyout ca.key -out ca.pem -days 2 -subj '/CN=Velnor test CA' "
            "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign\n"
            "echo subjectAltName=DNS:localhost > trusted.ext\n"
            "openssl req -new" +
            ec +
            "-keyout trusted.key -out trusted.csr -subj /CN=localhost\n"
            "openssl x509 -req -in trusted.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
            "-extfile trusted.ext -out trusted.pem\n"
            "openssl req -x509" +
            ec +
            "-keyout selfsigned.key -out selfsigned.pem -days 2 -subj /CN=localhost "
            "-addext subjectAltName=DNS:localhost\n",
        Seconds(60));
    // A port picked free may be taken by another test before a front binds
    // it, and then something else answers there: a front must still run
    // once its port answers, else both start again on other ports.
    for (int attempt = 0; Error.empty() && attempt < 3; ++attempt) {
        if (attempt > 0)
            RunHostScript(dir, "stop", "kill $(cat fronts.pids) 2> /dev/null; rm -f fronts.pids",
                          Seconds(10));
        TrustedPort = FreePort();
        do
            SelfSignedPort = FreePort();
        while (SelfSignedPort == TrustedPort);
        // The script puts the fronts in the background and ends, so its success does not show that
        // they listen; the port waits below find that out.
        Error = RunHostScript(dir, "start",
                              front("trusted", TrustedPort) + front("selfsigned", SelfSignedPort),
                              Seconds(30));
        // A script that fails here is not a port clash, so there is no retry and Error keeps its
        // message.
        if (!Error.empty())
            break;
        const bool answer =
            WaitForPort(TrustedPort, Seconds(10)) && WaitForPort(SelfSignedPort, Seconds(10));
        // kill -0 sends no signal and just tests that the processes exist.
        if (answer &&
            RunHostScript(dir, "alive", "kill -0 $(cat fronts.pids)", Seconds(10)).empty())
            return;
        Error = "a TLS front did not start: " + ReadFile(dir + "/trusted-front.log") +
                ReadFile(dir + "/selfsigned-front.log");
        // The loop goes on only while Error is empty. The first two misses are therefore cleared,
        // and the third leaves the fronts' logs in Error.
        if (attempt < 2)
            Error.clear();
    }
}

// With no process numbers on file no front was started, as when the certificates failed, and there
// is nothing to stop. The folder has to outlive this object, because the numbers are read from it
// here.
TlsFronts::~TlsFronts() {
    if (!ReadFile(dir_ + "/fronts.pids").empty())
        RunHostScript(dir_, "stop", "kill $(cat fronts.pids)", Seconds(10));
}

std::string TlsFronts::TrustedUrl(const std::string& path) const {
    return "https://localhost:" + std::to_string(TrustedPort) + path;
}

// The host name matches this certificate too, so a client's refusal comes from the signer and not
// from the name.
std::string TlsFronts::SelfSignedUrl(const std::string& path) const {
    return "https://localhost:" + std::to_string(SelfSignedPort) + path;
}

}  // namespace vvtest
