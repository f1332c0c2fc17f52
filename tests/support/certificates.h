// Throw-away TLS certificates for the https tests, made with openssl.
#pragma once

#include <string>

namespace vvtest {

// In dir: a CA named caName (ca.pem, ca.key) and, each with its .key,
// trusted.pem (signed by the CA for host), wronghost.pem (signed for
// DNS:elsewhere.test), expired.pem (for host, expired a day ago) and
// selfsigned.pem (for host, signed by itself). host is a subject alt name:
// "DNS:localhost" or "IP:127.0.0.1". openssl's output goes to
// dir/openssl.log; false when a step failed.
bool MakeTestCertificates(const std::string& dir, const std::string& host,
                          const std::string& caName);

}  // namespace vvtest
