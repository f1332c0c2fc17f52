// The file layer on Windows, where its behaviour differs from Linux.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/files.h"

using vvtest::TempDir;

namespace {

TEST(FilesWin32, Placeholder) {
    TempDir dir;
    EXPECT_EQ(FileSize(dir.File("none")), -1);
}

}  // namespace
