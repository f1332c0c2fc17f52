// A test CA in the current user's Root certificate store of the wine
// prefix, so WinHTTP trusts servers whose certificates it signed. The
// program vv_trust_test_ca does the same from outside a test.
#pragma once

#include <string>

namespace vvtest {

// Adds the PEM certificate in the file (replacing an equal one); false when
// it can't be read or added.
bool TrustTestCa(const std::string& pemPath);

// Removes it again; true when it is no longer in the store.
bool ForgetTestCa(const std::string& pemPath);

}  // namespace vvtest
