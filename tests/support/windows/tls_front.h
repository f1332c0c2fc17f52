// https servers for Windows test programs under wine: TLS fronts on
// 127.0.0.1 before a plain loopback server, run by the host's socat with
// certificates made by the host's openssl, as the Linux tests do. Wine
// starts a host (ELF) program like any other, without a process handle, so
// each step is a shell script whose end a file marks. Servers are named
// `localhost`: WinHTTP under wine refuses https://127.0.0.1 whatever the
// certificate says.
#pragma once

#include <string>

namespace vvtest {

// True when this Windows program runs under wine (host programs available).
bool UnderWine();

struct TlsFronts {
    // Makes a throwaway CA in dir (ca.pem) and two certificates for the DNS
    // name localhost: one signed by the CA, one signed by itself; then a
    // front for each that forwards to 127.0.0.1:backendPort. Error says why
    // when that failed.
    TlsFronts(const std::string& dir, int backendPort);
    ~TlsFronts();  // stops the fronts (they end by themselves after 5 minutes too)
    TlsFronts(const TlsFronts&) = delete;
    TlsFronts& operator=(const TlsFronts&) = delete;

    // https://localhost:port + path on the front with the CA's certificate,
    // or with the self-signed one.
    std::string TrustedUrl(const std::string& path) const;
    std::string SelfSignedUrl(const std::string& path) const;

    std::string Error;  // empty when both fronts run
    std::string CaPem;  // the CA's certificate, to trust with TrustTestCa
    int TrustedPort = 0;
    int SelfSignedPort = 0;

private:
    std::string dir_;
};

}  // namespace vvtest
