// The settings file's tests: a fresh player state and a settings path in a
// folder of their own. Shared by the portable cases and the Linux-only ones,
// one fixture class for the one suite.
#pragma once

#include <gtest/gtest.h>

#include "platform/files.h"
#include "player/state.h"
#include "tests/support/files.h"

struct SettingsTest : ::testing::Test {
    vvtest::TempDir dir;
    void SetUp() override {
        Reset();
        Shell.SettingsPath = dir.File("user_radio.rqt");
    }
    void TearDown() override {
        FilesFailLooksAt("");
        Reset();
    }
    static void Reset() { ResetPlayerState(); }
};
