// The test CA in the user's Root store, through the Windows certificate calls.
#include "tests/support/windows/test_ca.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <wincrypt.h>

#include <vector>

#include "tests/support/files.h"

namespace vvtest {

namespace {

// The certificate's DER bytes from its PEM text; empty when there is none.
std::vector<BYTE> DerOf(const std::string& pemPath) {
    const std::string pem = ReadFile(pemPath);
    DWORD size = 0;
    if (pem.empty() ||
        !CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              nullptr, &size, nullptr, nullptr))
        return {};
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              der.data(), &size, nullptr, nullptr))
        return {};
    der.resize(size);
    return der;
}

// The registry part of the user's Root store: the system store is a
// collection whose other members (the host's own CAs) can't be written.
HCERTSTORE OpenUserRoot() {
    return CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER,
                         L"Root");
}

}  // namespace

bool TrustTestCa(const std::string& pemPath) {
    std::vector<BYTE> der = DerOf(pemPath);
    HCERTSTORE store = der.empty() ? nullptr : OpenUserRoot();
    if (store == nullptr)
        return false;
    const bool added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                        static_cast<DWORD>(der.size()),
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(store, 0);
    return added;
}

bool ForgetTestCa(const std::string& pemPath) {
    std::vector<BYTE> der = DerOf(pemPath);
    if (der.empty())
        return false;
    PCCERT_CONTEXT wanted =
        CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    HCERTSTORE store = wanted != nullptr ? OpenUserRoot() : nullptr;
    if (store == nullptr) {
        if (wanted != nullptr)
            CertFreeCertificateContext(wanted);
        return false;
    }
    // CertDeleteCertificateFromStore frees the context it is given.
    while (PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                             CERT_FIND_EXISTING, wanted, nullptr))
        CertDeleteCertificateFromStore(found);
    CertFreeCertificateContext(wanted);
    CertCloseStore(store, 0);
    return true;
}

}  // namespace vvtest
