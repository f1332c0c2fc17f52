/*
 * Builds a small certificate authority and the server certificates derived from it by running
 * openssl commands in one folder. The authority has to come first, because the signing steps read
 * ca.pem and ca.key; the steps are chained so that the first failure ends the run.
 */
#include "tests/support/certificates.h"

#include "tests/support/files.h"
#include "tests/support/servers.h"

namespace vvtest {

bool MakeTestCertificates(const std::string& dir, const std::string& host,
                          const std::string& caName) {
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    // Each command runs inside dir, so the file names in it are relative; it succeeds only with
    // exit code 0 within 30 seconds.
    auto run = [&](const std::string& command) {
        return RunCommand("cd '" + dir + "' && " + command + " >>openssl.log 2>&1", Seconds(30)) ==
               0;
    };
    // The common name is the alt name's value: "localhost", "127.0.0.1".
    auto commonName = [](const std::string& san) { return san.substr(san.find(':') + 1); };
    auto signedCert = [&](const std::string& name, const std::string& san, const char* days) {
        // The extension file must exist before the x509 step, which reads the alt name from it.
        WriteFile(dir + "/" + name + ".ext", "subjectAltName=" + san + "\n");
        return run("openssl req -new" + ec + "-keyout " + name + ".key -out " + name +
                   ".csr -subj /CN=" + commonName(san)) &&
               run("openssl x509 -req -in " + name +
                   ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days " + days + " -extfile " +
                   name + ".ext -out " + name + ".pem");
    };
    // A lifetime of -1 days puts the end date of "expired" in the past.
    return run("openssl req -x509" + ec +
               "-keyout ca.key -out ca.pem -days 2 -subj '/CN=" + caName +
               "' -addext basicConstraints=critical,CA:TRUE -addext "
               "keyUsage=critical,keyCertSign") &&
           signedCert("trusted", host, "2") && signedCert("wronghost", "DNS:elsewhere.test", "2") &&
           signedCert("expired", host, "-1") &&
           run("openssl req -x509" + ec +
               "-keyout selfsigned.key -out selfsigned.pem -days 2 -subj /CN=" + commonName(host) +
               " -addext subjectAltName=" + host);
}

}  // namespace vvtest
