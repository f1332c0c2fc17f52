// The settings store's tests, in one fixture for the portable and the
// Linux-only cases: a settings file in a fresh folder, closed after each.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "player/settings_store.h"
#include "tests/support/files.h"

struct SettingsStoreTest : ::testing::Test {
    vvtest::TempDir dir;
    std::string path = dir.File("user_radio.rqt");
    void TearDown() override { CloseSettingsFile(); }
};
