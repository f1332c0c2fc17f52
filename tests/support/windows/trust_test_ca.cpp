// vv_trust_test_ca add|remove CERT.pem: puts a test CA into the current
// user's Root store of the wine prefix, or takes it out again, so Windows
// programs under test trust the loopback servers it signed. Exit code 0 on
// success.
#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/windows/wide_text.h"
#include "tests/support/windows/test_ca.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 3 || (std::wcscmp(argv[1], L"add") != 0 && std::wcscmp(argv[1], L"remove") != 0)) {
        std::fputs("usage: vv_trust_test_ca add|remove CERT.pem\n", stderr);
        return 2;
    }
    const std::string pem = Utf16ToUtf8(argv[2]);
    const bool ok =
        std::wcscmp(argv[1], L"add") == 0 ? vvtest::TrustTestCa(pem) : vvtest::ForgetTestCa(pem);
    if (!ok)
        std::fprintf(stderr, "vv_trust_test_ca: %s failed for %s\n", Utf16ToUtf8(argv[1]).c_str(),
                     pem.c_str());
    return ok ? 0 : 1;
}
