// Schannel in memory for the stream reader. Schannel checks the certificate
// in the handshake on Windows; under wine it does not, so the chain and the
// name are checked here too, after the handshake, with the calls WinHTTP
// itself uses (the chain engine and the SSL policy). There is one handshake
// a connection: a server's request to renegotiate ends it.
#include "engine/windows/tls_session.h"
// After windows.h, whose types it uses.
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr ULONG ContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                               ISC_REQ_CONFIDENTIALITY | ISC_REQ_EXTENDED_ERROR |
                               ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;

std::string Hex(long code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(code));
    return text;
}

// What a certificate check's or a handshake's failure means, in words.
std::string CertificateFailure(long code, const std::wstring& host) {
    std::string what;
    switch (static_cast<unsigned long>(code)) {
        case 0x800B0109:  // CERT_E_UNTRUSTEDROOT
        case 0x80090325:  // SEC_E_UNTRUSTED_ROOT
            what = "its chain ends in a root that is not trusted";
            break;
        case 0x800B010A:  // CERT_E_CHAINING
            what = "its chain does not lead to a trusted root";
            break;
        case 0x800B010F:  // CERT_E_CN_NO_MATCH
        case 0x80090322:  // SEC_E_WRONG_PRINCIPAL
            what = "it does not name the host " + std::string(host.begin(), host.end());
            break;
        case 0x800B0101:  // CERT_E_EXPIRED
        case 0x80090328:  // SEC_E_CERT_EXPIRED
            what = "it is expired or not valid yet";
            break;
        case 0x800B0110:  // CERT_E_WRONG_USAGE
            what = "it is not for server authentication";
            break;
        case 0x80092010:  // CRYPT_E_REVOKED
            what = "it was revoked";
            break;
        case 0x80096004:  // TRUST_E_CERT_SIGNATURE
            what = "its signature does not verify";
            break;
        default:
            what = "it does not check out";
            break;
    }
    return "certificate refused: " + what + " (" + Hex(code) + ")";
}

bool IsCertificateCode(long code) {
    const unsigned long c = static_cast<unsigned long>(code);
    return (c & 0xFFFF0000) == 0x800B0000 || c == 0x80090325 || c == 0x80090322 ||
           c == 0x80090328 || c == 0x80090327 || c == 0x80092010 || c == 0x80096004;
}

std::string HandshakeFailure(SECURITY_STATUS status, const std::wstring& host) {
    if (IsCertificateCode(status))
        return CertificateFailure(status, host);
    return "TLS handshake failed (" + Hex(status) + ")";
}

struct CertificateFree {
    void operator()(const CERT_CONTEXT* c) const { CertFreeCertificateContext(c); }
};
struct ChainFree {
    void operator()(const CERT_CHAIN_CONTEXT* c) const { CertFreeCertificateChain(c); }
};

// The server's certificate through the chain engine and the SSL policy
// for this host; false with *reason when it does not check out.
bool CheckCertificate(TlsSession* session, std::string* reason) {
    PCCERT_CONTEXT raw = nullptr;
    if (QueryContextAttributesW(&session->Context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &raw) !=
            SEC_E_OK ||
        raw == nullptr) {
        *reason = "certificate refused: the server sent none";
        return false;
    }
    std::unique_ptr<const CERT_CONTEXT, CertificateFree> certificate(raw);
    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = {serverAuth};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT rawChain = nullptr;
    if (!CertGetCertificateChain(nullptr, certificate.get(), nullptr, certificate->hCertStore,
                                 &para, 0, nullptr, &rawChain) ||
        rawChain == nullptr) {
        *reason = "certificate refused: no chain could be built (" +
                  Hex(static_cast<long>(GetLastError())) + ")";
        return false;
    }
    std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree> chain(rawChain);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = 0;  // every check on
    ssl.pwszServerName = session->Host.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status)) {
        *reason = "certificate refused: the policy check failed (" +
                  Hex(static_cast<long>(GetLastError())) + ")";
        return false;
    }
    if (status.dwError != 0) {
        *reason = CertificateFailure(static_cast<long>(status.dwError), session->Host);
        return false;
    }
    return true;
}

// Appends the output token of a context call to *send and frees it.
void TakeToken(SecBuffer* token, std::string* send) {
    if (token->pvBuffer != nullptr) {
        if (token->cbBuffer > 0)
            send->append(static_cast<const char*>(token->pvBuffer), token->cbBuffer);
        FreeContextBuffer(token->pvBuffer);
        token->pvBuffer = nullptr;
    }
}

// One step of the context with the bytes at the front of *received;
// what the step did not take stays there.
SECURITY_STATUS Step(TlsSession* session, std::string* received, std::string* send) {
    SecBuffer in[2] = {};
    in[0].BufferType = SECBUFFER_TOKEN;
    in[0].pvBuffer = received->data();
    in[0].cbBuffer = static_cast<unsigned long>(received->size());
    in[1].BufferType = SECBUFFER_EMPTY;
    SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
    SecBuffer out[1] = {};
    out[0].BufferType = SECBUFFER_TOKEN;
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
    ULONG attributes = 0;
    const SECURITY_STATUS status = InitializeSecurityContextW(
        &session->Credentials, &session->Context, session->Host.data(), ContextFlags, 0, 0, &inDesc,
        0, nullptr, &outDesc, &attributes, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
        // Nothing taken: the message is not whole yet.
        if (out[0].pvBuffer != nullptr)
            FreeContextBuffer(out[0].pvBuffer);
        return status;
    }
    if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED ||
        status == SEC_I_INCOMPLETE_CREDENTIALS)
        TakeToken(&out[0], send);
    else if (out[0].pvBuffer != nullptr)
        FreeContextBuffer(out[0].pvBuffer);
    if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer <= received->size())
        received->erase(0, received->size() - in[1].cbBuffer);
    else
        received->clear();
    return status;
}

}  // namespace

TlsStep BeginTls(TlsSession* session, const std::string& host, std::string* send,
                 std::string* reason) {
    session->Host.assign(host.begin(), host.end());  // host names are ASCII here
    SCHANNEL_CRED cred{};
    cred.dwVersion = SCHANNEL_CRED_VERSION;
    // The system's protocols; Schannel's own certificate check stays on.
    cred.dwFlags = SCH_CRED_NO_DEFAULT_CREDS | SCH_CRED_AUTO_CRED_VALIDATION;
    wchar_t package[] = UNISP_NAME_W;
    SECURITY_STATUS status =
        AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &cred, nullptr,
                                  nullptr, &session->Credentials, nullptr);
    if (status != SEC_E_OK) {
        *reason = "TLS not available (" + Hex(status) + ")";
        return TlsStep::Failed;
    }
    session->HasCredentials = true;
    SecBuffer out[1] = {};
    out[0].BufferType = SECBUFFER_TOKEN;
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
    ULONG attributes = 0;
    status = InitializeSecurityContextW(&session->Credentials, nullptr, session->Host.data(),
                                        ContextFlags, 0, 0, nullptr, 0, &session->Context, &outDesc,
                                        &attributes, nullptr);
    if (status != SEC_I_CONTINUE_NEEDED) {
        if (out[0].pvBuffer != nullptr)
            FreeContextBuffer(out[0].pvBuffer);
        *reason = HandshakeFailure(status, session->Host);
        return TlsStep::Failed;
    }
    session->HasContext = true;
    TakeToken(&out[0], send);
    return TlsStep::More;
}

TlsStep ContinueTls(TlsSession* session, std::string* received, std::string* send,
                    std::string* reason) {
    // A server that asks for a client certificate gets none: the context
    // is called again, without new bytes, to go on without one (bounded).
    int withoutBytes = 0;
    bool again = false;
    while (!received->empty() || again) {
        const SECURITY_STATUS status = Step(session, received, send);
        again = status == SEC_I_INCOMPLETE_CREDENTIALS && ++withoutBytes <= 2;
        if (status == SEC_E_INCOMPLETE_MESSAGE)
            return TlsStep::More;
        if (status == SEC_I_CONTINUE_NEEDED || status == SEC_I_INCOMPLETE_CREDENTIALS)
            continue;
        if (status != SEC_E_OK) {
            *reason = HandshakeFailure(status, session->Host);
            return TlsStep::Failed;
        }
        if (!CheckCertificate(session, reason))
            return TlsStep::Failed;
        if (QueryContextAttributesW(&session->Context, SECPKG_ATTR_STREAM_SIZES, &session->Sizes) !=
                SEC_E_OK ||
            session->Sizes.cbMaximumMessage == 0) {
            *reason = "TLS record sizes unknown";
            return TlsStep::Failed;
        }
        SecPkgContext_ConnectionInfo connection{};
        if (QueryContextAttributesW(&session->Context, SECPKG_ATTR_CONNECTION_INFO, &connection) ==
            SEC_E_OK)
            session->Protocol = connection.dwProtocol;
        session->Ready = true;
        return TlsStep::Done;
    }
    return TlsStep::More;
}

bool SealTls(TlsSession* session, const std::string& plain, std::string* sealed,
             std::string* reason) {
    const SecPkgContext_StreamSizes& sizes = session->Sizes;
    for (size_t at = 0; at < plain.size();) {
        const size_t piece = std::min<size_t>(plain.size() - at, sizes.cbMaximumMessage);
        std::string record(sizes.cbHeader + piece + sizes.cbTrailer, '\0');
        record.replace(sizes.cbHeader, piece, plain, at, piece);
        SecBuffer buffers[4] = {};
        buffers[0] = {sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()};
        buffers[1] = {static_cast<unsigned long>(piece), SECBUFFER_DATA,
                      record.data() + sizes.cbHeader};
        buffers[2] = {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER,
                      record.data() + sizes.cbHeader + piece};
        buffers[3].BufferType = SECBUFFER_EMPTY;
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = EncryptMessage(&session->Context, 0, &desc, 0);
        if (status != SEC_E_OK) {
            *reason = "TLS encryption failed (" + Hex(status) + ")";
            return false;
        }
        sealed->append(record.data(),
                       buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
        at += piece;
    }
    return true;
}

TlsStep OpenTls(TlsSession* session, std::string* received, std::string* plain, std::string* send,
                std::string* reason) {
    if (session->Closed)
        return TlsStep::Closed;
    while (!received->empty()) {
        SecBuffer buffers[4] = {};
        buffers[0] = {static_cast<unsigned long>(received->size()), SECBUFFER_DATA,
                      received->data()};
        for (int i = 1; i < 4; ++i)
            buffers[i].BufferType = SECBUFFER_EMPTY;
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = DecryptMessage(&session->Context, &desc, 0, nullptr);
        if (status == SEC_E_INCOMPLETE_MESSAGE)
            return TlsStep::More;
        if (status == SEC_I_CONTEXT_EXPIRED) {
            // The server's close_notify: nothing after it counts.
            session->Closed = true;
            received->clear();
            return TlsStep::Closed;
        }
        if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) {
            *reason = "TLS decryption failed (" + Hex(status) + ")";
            return TlsStep::Failed;
        }
        // The plain bytes lie inside *received: copy them before it changes.
        size_t extra = 0;
        size_t opened = 0;
        for (const SecBuffer& b : buffers) {
            if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0) {
                plain->append(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
                opened += b.cbBuffer;
            } else if (b.BufferType == SECBUFFER_EXTRA) {
                extra = b.cbBuffer;
            }
        }
        received->erase(0, received->size() - std::min(extra, received->size()));
        // Wine reports the server's close_notify as a record that opens to
        // nothing (Windows as SEC_I_CONTEXT_EXPIRED), and a server that then
        // waits for ours holds the connection open. An empty record is
        // otherwise a rare TLS 1.0 habit: taking it for the end costs a
        // reconnect.
        if (status == SEC_E_OK && opened == 0) {
            session->Closed = true;
            received->clear();
            return TlsStep::Closed;
        }
        if (status == SEC_I_RENEGOTIATE && (session->Protocol & SP_PROT_TLS1_3_CLIENT) == 0) {
            // Before TLS 1.3 this is the server asking for a new handshake,
            // whose certificate nobody would check again: the connection
            // ends instead, and the stream reconnects as after any break.
            *reason = "the server asked to renegotiate TLS: refused";
            return TlsStep::Failed;
        }
        if (status == SEC_I_RENEGOTIATE) {
            // Messages after a TLS 1.3 handshake (tickets, a key update) go
            // back through the context, with what follows them.
            const SECURITY_STATUS step = Step(session, received, send);
            if (step != SEC_E_OK && step != SEC_I_CONTINUE_NEEDED &&
                step != SEC_E_INCOMPLETE_MESSAGE) {
                *reason = "TLS renegotiation failed (" + Hex(step) + ")";
                return TlsStep::Failed;
            }
            if (step == SEC_E_INCOMPLETE_MESSAGE)
                return TlsStep::More;
        }
    }
    return TlsStep::More;
}

void EndTls(TlsSession* session) {
    if (session->HasContext)
        DeleteSecurityContext(&session->Context);
    if (session->HasCredentials)
        FreeCredentialsHandle(&session->Credentials);
    *session = TlsSession{};
}
