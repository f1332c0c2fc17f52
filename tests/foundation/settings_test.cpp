/*
 * Runs LoadSettings and SaveSettings on a real file in a temporary folder and checks both sides:
 * the bytes on disk and the globals Catalogue, Audio, Msg and Shell that a load fills. A save
 * takes its values from the same globals, but the window position from its arguments. Many cases
 * compare the whole file, so key order, line ends and entries the program doesn't know count too.
 * The fixture points Shell.SettingsPath at a name in a fresh folder before each test, so a case
 * that writes no file first starts as a first run.
 */
#include "player/settings.h"

#include <gtest/gtest.h>
#include <string.h>

#include "audio/audio_state.h"
#include "catalogue/catalogue_state.h"
#include "messages/messages.h"
#include "platform/files.h"
#include "platform/process.h"
#include "player/state.h"
#include "tests/foundation/settings_fixture.h"
#include "tests/support/files.h"
#include "velnor_config.h"

using vvtest::ReadFile;
using vvtest::SettingsMark;
using vvtest::TempDir;

namespace {

TEST_F(SettingsTest, FirstRunWritesDefaultsAndComments) {
    LoadSettings();
    std::string station = DefaultStation;
    const std::string firstRun =
        SettingsMark + "[USERPREF]\r\nLAST=" + station +
        "\r\nPLAN=0\r\nWX=0\r\nWY=0\r\nVOL=0.75\r\nLNG=FR\r\n"
        ";  Velnor Vovavi Radio 1.08.3\r\n"
        ";  Coded : Ilmari Vesterholm\r\n"
        ";  Thanks : Odile Brevard, Tomasz Wierzba, Kaori Mitsuhashi\r\n"
        ";  Ce logiciel utilise Fmod Ex : http://www.vovavi-engine.example \r\n";
    EXPECT_EQ(ReadFile(Shell.SettingsPath), firstRun);
    // DefaultStation holds name and address joined by a comma; the part before the first comma
    // becomes the station name.
    EXPECT_EQ(Catalogue.CurrentStationName, station.substr(0, station.find(',')));
    EXPECT_FLOAT_EQ(Audio.Volume, 0.75f);
    EXPECT_EQ(Msg.Language, "FR");
    EXPECT_EQ(Shell.StoredWindowX, "0");
    EXPECT_EQ(Shell.StoredWindowY, "0");
    EXPECT_EQ(Shell.AlwaysOnTop, 0);

    // A save keeps the order of the first run and rewrites the values in place.
    Catalogue.CurrentStationUrl = "http://127.0.0.1/x";
    // 0.6 has no exact float; the nearest one is about 0.60000002384, hence 0.6000000238 in the
    // file below.
    Audio.Volume = 0.6f;
    SaveSettings(-12, 34);
    // Only LAST, WX, WY and VOL differ from the first run. The closing comment lines are cut from
    // firstRun, so they must survive the save byte for byte.
    EXPECT_EQ(
        ReadFile(Shell.SettingsPath),
        SettingsMark + "[USERPREF]\r\nLAST=" + Catalogue.CurrentStationName +
            ",http://127.0.0.1/x\r\nPLAN=0\r\nWX=-12\r\nWY=34\r\nVOL=0.6000000238\r\nLNG=FR\r\n" +
            firstRun.substr(firstRun.find(";  Velnor")));
}

TEST_F(SettingsTest, LoadKeepsUnknownEntriesAndSaveAppendsMissingKeys) {
    // Section and keys are in lower case and one has blanks around its equals sign, yet they must
    // be found. LAST, LNG, PLAN and WY are missing.
    WriteWholeFile(Shell.SettingsPath,
                   SettingsMark +
                       "; my own comment\r\n[userpref]\r\nvol = 0.5\r\nZOOM=2\r\nwx=-40\r\n"
                       "\r\n[USERFAV]\r\n(Jazz) A=http://a/\r\n");
    LoadSettings();
    EXPECT_FLOAT_EQ(Audio.Volume, 0.5f);
    EXPECT_EQ(Shell.StoredWindowX, "-40");
    // A missing key gets the value a first run would write, key by key, though the file itself
    // exists.
    EXPECT_EQ(Shell.StoredWindowY, "0");
    EXPECT_EQ(Msg.Language, "FR");
    EXPECT_EQ(Catalogue.CurrentStationName,
              std::string(DefaultStation).substr(0, std::string(DefaultStation).find(',')));

    Msg.Language = "DE";
    Catalogue.CurrentStationName = "(Rock) R";
    Catalogue.CurrentStationUrl = "http://r/";
    Shell.AlwaysOnTop = 1;
    SaveSettings(5, 6);
    // Known keys are rewritten where they stand, so "vol = 0.5" becomes "VOL=0.5", while the
    // section line keeps its spelling. Missing keys go to the end of the section, before the empty
    // line that parts it from USERFAV.
    EXPECT_EQ(ReadFile(Shell.SettingsPath),
              SettingsMark +
                  "; my own comment\r\n[userpref]\r\nVOL=0.5\r\nZOOM=2\r\nWX=5\r\n"
                  "LAST=(Rock) R,http://r/\r\nLNG=DE\r\nPLAN=1\r\nWY=6\r\n"
                  "\r\n[USERFAV]\r\n(Jazz) A=http://a/\r\n");
}

TEST_F(SettingsTest, FileWithoutMarkIsReadAsLatin1AndWrittenAsUtf8) {
    // The byte E9 is é in Latin-1 and no valid UTF-8 here; read correctly it becomes the two bytes
    // C3 A9.
    WriteWholeFile(Shell.SettingsPath, "[USERPREF]\r\nLAST=(Pop) Caf\xE9,http://c/\r\nLNG=US\r\n");
    LoadSettings();
    EXPECT_EQ(Catalogue.CurrentStationName, "(Pop) Caf\xC3\xA9");
    EXPECT_EQ(Msg.Language, "US");
    // After a load the address is still empty, as SaveRecreatesADeletedFileWithOnlyUserpref shows,
    // so it is set by hand before the save.
    Catalogue.CurrentStationUrl = "http://c/";
    SaveSettings(0, 0);
    std::string written = ReadFile(Shell.SettingsPath);
    EXPECT_EQ(written.substr(0, 5), SettingsMark);
    EXPECT_NE(written.find("LAST=(Pop) Caf\xC3\xA9,http://c/\r\n"), std::string::npos);
}

TEST_F(SettingsTest, VolumeTextAndItsReadingBack) {
    struct Written {
        float volume;
        const char* text;
    } written[] = {
        {0.75f, "0.75"}, {1.0f, "1"}, {0.0f, "0"}, {0.6f, "0.6000000238"}, {0.5f, "0.5"}};
    for (const Written& w : written)
        EXPECT_EQ(VolumeText(w.volume), w.text);

    // Blanks in front are skipped and reading stops at the first character that doesn't fit:
    // "0.5abc" gives 0.5, and "0,5" gives 0 because the comma is no decimal point. Text without a
    // finite number gives 0.
    struct Read {
        const char* text;
        float volume;
    } read[] = {{"0.75", 0.75f},   {"1", 1.0f},   {"0", 0.0f},      {"0.6000000238", 0.6f},
                {"  0.25", 0.25f}, {".5", 0.5f},  {"0.5abc", 0.5f}, {"abc", 0.0f},
                {"", 0.0f},        {"inf", 0.0f}, {"nan", 0.0f},    {"-", 0.0f},
                {"1e-1", 0.1f},    {"0,5", 0.0f}};
    for (const Read& r : read) {
        WriteWholeFile(Shell.SettingsPath, std::string("[USERPREF]\r\nVOL=") + r.text + "\r\n");
        // The state is not reset between the rows, so "abc" after "0.5abc" also shows that 0 is
        // really stored and the old 0.5 is not left standing.
        LoadSettings();
        EXPECT_FLOAT_EQ(Audio.Volume, r.volume) << r.text;
    }
}

TEST_F(SettingsTest, PlanAndWindowPositionAreReadAsIntegers) {
    struct Case {
        const char* plan;
        // Values outside the 8-bit range are held at its ends: 256 gives 127 and -999 gives -128,
        // where plain wrapping would give 0 and 25.
        int8_t onTop;
    } cases[] = {{"1", 1},   {"0", 0},     {"2", 2},      {" -1", -1},
                 {"yes", 0}, {"256", 127}, {"-999", -128}};
    for (const Case& c : cases) {
        WriteWholeFile(Shell.SettingsPath,
                       std::string("[USERPREF]\r\nPLAN=") + c.plan + "\r\nWX= -7 \r\n");
        LoadSettings();
        EXPECT_EQ(Shell.AlwaysOnTop, c.onTop) << c.plan;
        EXPECT_EQ(Shell.StoredWindowX, "-7");  // kept as text, trimmed
    }
}

// A LAST entry that is present but has no comma empties the name; only a missing entry brings the
// default station.
TEST_F(SettingsTest, LastWithoutCommaGivesNoStationName) {
    WriteWholeFile(Shell.SettingsPath, "[USERPREF]\r\nLAST=(Rock) No comma here\r\n");
    LoadSettings();
    EXPECT_EQ(Catalogue.CurrentStationName, "");
}

// The globals keep their reset values here, not the first-run defaults such as FR and 0.75.
TEST_F(SettingsTest, NothingIsSetWhenTheFileCanNeitherBeFoundNorCreated) {
    Shell.SettingsPath = dir.File("no/such/folder/user_radio.rqt");
    LoadSettings();
    EXPECT_EQ(Msg.Language, "");
    EXPECT_EQ(Audio.Volume, 0.0f);
    EXPECT_EQ(Shell.StoredWindowX, "");

    // A folder of that name counts as missing, and cannot be replaced.
    Shell.SettingsPath = dir.Path;
    LoadSettings();
    EXPECT_EQ(Msg.Language, "");
}

TEST_F(SettingsTest, SaveRecreatesADeletedFileWithOnlyUserpref) {
    LoadSettings();
    RemoveFile(Shell.SettingsPath);
    Msg.Language = "ES";
    SaveSettings(1, 2);
    // The order differs from a first run's, and the comment lines don't come back. LAST ends in a
    // bare comma because no address has been set.
    EXPECT_EQ(ReadFile(Shell.SettingsPath),
              SettingsMark + "[USERPREF]\r\nLAST=" + Catalogue.CurrentStationName +
                  ",\r\nLNG=ES\r\nVOL=0.75\r\nPLAN=0\r\nWX=1\r\nWY=2\r\n");
}

// Only a file that does not exist means a first run. One that can't be
// looked at (an I/O error, a stale network mount) keeps every favourite:
// nothing is written over it, at load or at save.
TEST_F(SettingsTest, AFileThatCannotBeLookedAtIsNeverWrittenOver) {
    const std::string original = "[USERPREF]\r\nLNG=DE\r\n[USERFAV]\r\nA = http://a/\r\n";
    ASSERT_TRUE(WriteWholeFile(Shell.SettingsPath, original));
    FilesFailLooksAt(Shell.SettingsPath);
    LoadSettings();
    // Checked once after the load and again after the save, so a failure shows which of the two
    // wrote.
    EXPECT_EQ(ReadFile(Shell.SettingsPath), original);
    std::string reason;
    EXPECT_FALSE(SaveSettings(10, 10, &reason));
    // The wording of an error belongs to the C library, so it is compared with strerror and not
    // with a literal.
    EXPECT_EQ(reason, strerror(EIO));
    EXPECT_EQ(ReadFile(Shell.SettingsPath), original);
}

}  // namespace
