/*
 * Tests the settings format on two levels. The SettingsParse cases need no file: bytes go through
 * ParseSettingsBytes into a list of entries, and SerialiseSettings turns the list back into bytes.
 * The SettingsStoreTest cases put a file on disk, open it, select a group, read or change settings
 * and close, then compare the file byte for byte. The store's calls take no handle, so the open
 * file, the selected group and the place of the last write are shared state, and the order of
 * calls matters. Changes reach the disk at CloseSettingsFile, which also reports whether the save
 * worked.
 */
#include "player/settings_store.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/files.h"
#include "tests/support/files.h"

using vvtest::ReadFile;
using vvtest::SettingsMark;
using vvtest::TempDir;

namespace {

// One line per entry: "[name]", "; text" or "key|value", for easy comparison.
std::vector<std::string> Describe(const SettingsEntries& entries) {
    // A comment's name is its text after the one blank the parser drops, so ";  y" in a file shows
    // here as "; y".
    std::vector<std::string> out;
    for (const SettingsEntry& e : entries) {
        switch (e.kind) {
            case SettingsEntryKind::Group:
                out.push_back("[" + e.name + "]");
                break;
            case SettingsEntryKind::Comment:
                out.push_back(";" + e.name);
                break;
            case SettingsEntryKind::Key:
                out.push_back(e.name + "|" + e.value);
                break;
        }
    }
    return out;
}

// Members are initialised in the order they are declared, so dir must stay above path, which is
// made from it. The close in TearDown also covers a test that an ASSERT ends early, so that no
// open file is carried into the next case.
struct SettingsStoreTest : ::testing::Test {
    TempDir dir;
    std::string path = dir.File("user_radio.rqt");
    void TearDown() override { CloseSettingsFile(); }
};

// The first = splits a line, so a URL may hold more of them. Blanks are trimmed around the key and
// before the value, but those after the value stay: "  value  " becomes "value  ". A header ends
// at its first ], and what follows on that line is dropped.
TEST(SettingsParse, ReadsEveryLineForm) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> entries;
    } cases[] = {
        {"groups, keys, comments",
         SettingsMark + "[A]\r\nk=v\r\n; note\r\n",
         {"[A]", "k|v", ";note"}},
        {"blanks around key and value", " \tkey \t=  value  \r\n", {"key|value  "}},
        {"value holding =", "URL=http://a/?x=1&y=2\r\n", {"URL|http://a/?x=1&y=2"}},
        {"key line without =", "lonely key  \r\n", {"lonely key|"}},
        {"empty key", "=v\r\n", {"|v"}},
        {"header without ]", "[open\r\n[closed] tail\r\n", {"[open]", "[closed]"}},
        {"one blank after ; dropped", ";x\r\n;  y\r\n;\r\n", {";x", "; y", ";"}},
        {"LF, CR and CR LF line ends",
         "a=1\nb=2\rc=3\r\n\r\n\n\rd=4",
         {"a|1", "b|2", "c|3", "d|4"}},
        {"blank lines dropped", "  \r\n\t\r\nk=v\r\n", {"k|v"}},
        {"no mark: ISO-8859-1", "Caf\xE9=1\r\n", {"Caf\xC3\xA9|1"}},
        {"mark: UTF-8, invalid bytes replaced",
         "\xEF\xBB\xBF"
         "Caf\xE9=1",
         {"Caf\xEF\xBF\xBD|1"}},
        {"empty", "", {}},
        {"quoted key", "\"(Talk) E=MC2\" = http://t/\r\n", {"(Talk) E=MC2|http://t/"}},
        {"doubled quote inside", "\"Say \"\"Hi\"\"\"=u\r\n", {"Say \"Hi\"|u"}},
        {"quoted blanks kept", "  \" \tA\t \"\t= u\r\n", {" \tA\t |u"}},
        // Lines that merely open with a quote read as they always did.
        {"quote not closed", "\"A=u\r\n", {"\"A|u"}},
        {"text after the closing quote", "\"A\" B=u\r\n", {"\"A\" B|u"}},
        {"quoted key without =", "\"A\"\r\n", {"\"A\"|"}},
    };
    for (const Case& c : cases) {
        SettingsEntries entries = ParseSettingsBytes(c.bytes);
        EXPECT_EQ(Describe(entries), c.entries) << c.what;
        // Whatever was read is written so that it reads back the same.
        for (int flags : {0, CompactPairs | GroupSpacing}) {
            EXPECT_EQ(Describe(ParseSettingsBytes(SerialiseSettings(entries, flags, true))),
                      c.entries)
                << c.what;
        }
    }
}

TEST(SettingsParse, WritesCompactOrSpacedForm) {
    SettingsEntries entries = ParseSettingsBytes("k=v\r\n[A]\r\n;  c\r\na=1\r\n[B]\r\nb=2\r\n");
    EXPECT_EQ(SerialiseSettings(entries, 0, true),
              SettingsMark + "k = v\r\n[A]\r\n;  c\r\na = 1\r\n[B]\r\nb = 2\r\n");
    // No empty line before the first header, even after keys outside any group.
    EXPECT_EQ(SerialiseSettings(entries, CompactPairs | GroupSpacing, true),
              SettingsMark + "k=v\r\n[A]\r\n;  c\r\na=1\r\n\r\n[B]\r\nb=2\r\n");
    // The two flags work independently: with GroupSpacing alone the pairs keep their " = " while
    // [B] still gets its empty line. The last argument leaves out the mark.
    EXPECT_EQ(SerialiseSettings(entries, GroupSpacing, false),
              "k = v\r\n[A]\r\n;  c\r\na = 1\r\n\r\n[B]\r\nb = 2\r\n");
    // A line break inside a text would start a new line: it becomes a blank.
    SettingsEntries odd = {{SettingsEntryKind::Key, "a\nb", "c\rd"}};
    EXPECT_EQ(SerialiseSettings(odd, CompactPairs, false), "a b=c d\r\n");
}

// Keys are station names: every name must come back as it went in, and a
// name that needs no quotes is written byte for byte as plain files have it.
TEST(SettingsParse, EveryKeyReadsBackAsWritten) {
    // As the cases show, a key is quoted when it holds =, when it starts with [, ; or a quote, or
    // when a blank or tab stands at either end. Quotes inside are doubled only in a quoted key:
    // Say "Hi" stays as it is, while a key of one quote becomes four, the outer pair around a
    // doubled one. The empty key needs no quotes.
    struct Case {
        std::string key;
        const char* line;  // compact form
    } cases[] = {
        {"(Rock) Plain", "(Rock) Plain=u"},
        {"(Talk) E=MC2", "\"(Talk) E=MC2\"=u"},
        {"[Jazz] Cool", "\"[Jazz] Cool\"=u"},
        {";Comment FM", "\";Comment FM\"=u"},
        {"\"Quoted\" Radio", "\"\"\"Quoted\"\" Radio\"=u"},
        {"Say \"Hi\"", "Say \"Hi\"=u"},
        {" Leading blank", "\" Leading blank\"=u"},
        {"\tLeading tab", "\"\tLeading tab\"=u"},
        {"Trailing blanks  ", "\"Trailing blanks  \"=u"},
        {"Trailing tab\t", "\"Trailing tab\t\"=u"},
        {"=", "\"=\"=u"},
        {"\"", "\"\"\"\"=u"},
        {"\"\"", "\"\"\"\"\"\"=u"},
        {"[", "\"[\"=u"},
        {"Caf\xC3\xA9 [live]; = ok", "\"Caf\xC3\xA9 [live]; = ok\"=u"},
        {"", "=u"},
    };
    for (const Case& c : cases) {
        // The group before and the key after the tested one show that its quoting does not spill
        // over into the neighbouring lines.
        SettingsEntries entries = {{SettingsEntryKind::Group, "USERFAV", {}},
                                   {SettingsEntryKind::Key, c.key, "u"},
                                   {SettingsEntryKind::Key, "next", "v"}};
        std::string compact = SerialiseSettings(entries, CompactPairs, false);
        EXPECT_EQ(compact, "[USERFAV]\r\n" + std::string(c.line) + "\r\nnext=v\r\n") << c.key;
        for (int flags : {0, CompactPairs | GroupSpacing}) {
            EXPECT_EQ(Describe(ParseSettingsBytes(SerialiseSettings(entries, flags, true))),
                      (std::vector<std::string>{"[USERFAV]", c.key + "|u", "next|v"}))
                << c.key << " flags " << flags;
        }
    }
}

TEST_F(SettingsStoreTest, LookupIgnoresAsciiCaseAndWritesInPlace) {
    WriteWholeFile(
        path,
        SettingsMark + "[userpref]\r\nvol=0.5\r\n; mine\r\nfoo = bar\r\n[Other]\r\nvol=9\r\n");
    ASSERT_TRUE(OpenSettingsFile(path, CompactPairs | GroupSpacing));
    SelectGroup("USERPREF");
    EXPECT_EQ(ReadSetting("VOL", "x"), "0.5");
    EXPECT_EQ(ReadSetting("Foo", "x"), "bar");
    EXPECT_EQ(ReadSetting("missing", "dflt"), "dflt");
    // The write replaces the spelling of the key along with its value, so vol becomes VOL. The
    // header keeps the file's own [userpref], and the vol of [Other] is out of reach.
    WriteSetting("VOL", "1");
    WriteSetting("NEW", "n");  // after the group's last entry
    CloseSettingsFile();
    // A changed file is written anew as a whole in the form given at opening, which is why the
    // untouched "foo = bar" loses its blanks too.
    EXPECT_EQ(ReadFile(path), SettingsMark +
                                  "[userpref]\r\nVOL=1\r\n; mine\r\nfoo=bar\r\nNEW=n\r\n\r\n"
                                  "[Other]\r\nvol=9\r\n");
}

TEST_F(SettingsStoreTest, DuplicatesSurviveAndTheFirstOneCounts) {
    WriteWholeFile(path, SettingsMark + "[G]\r\nk=1\r\nK=2\r\n[g]\r\nk=3\r\n");
    OpenSettingsFile(path, CompactPairs);
    SelectGroup("g");
    EXPECT_EQ(ReadSetting("k", ""), "1");
    // Only the first match in the first matching group changes; K=2 and the second group [g] are
    // written back as they were.
    WriteSetting("k", "one");
    CloseSettingsFile();
    EXPECT_EQ(ReadFile(path), SettingsMark + "[G]\r\nk=one\r\nK=2\r\n[g]\r\nk=3\r\n");
}

TEST_F(SettingsStoreTest, WalkGivesKeysOfTheGroupOnly) {
    WriteWholeFile(path, "[A]\r\na=1\r\n[FAV]\r\n; c\r\nOne = u1  \r\nTwo=u2\r\n[B]\r\nb=2\r\n");
    OpenSettingsFile(path, 0);
    SelectGroup("fav");
    // Starts the walk over the selected group; each NextSetting then moves to the next key,
    // passing over comments, and must come before SettingName and SettingValue. The blanks after
    // u1 are gone in the result, although the parser itself keeps them.
    ExamineGroup();
    std::vector<std::string> seen;
    while (NextSetting())
        seen.push_back(SettingName() + "|" + SettingValue());
    EXPECT_EQ(seen, (std::vector<std::string>{"One|u1", "Two|u2"}));
    EXPECT_FALSE(NextSetting());

    SelectGroup("none");  // pending: nothing to walk, defaults read
    ExamineGroup();
    EXPECT_FALSE(NextSetting());
    EXPECT_EQ(ReadSetting("a", "d"), "d");
    CloseSettingsFile();
}

TEST_F(SettingsStoreTest, FavouritesRewriteMovesTheGroupToTheEndInSpacedForm) {
    WriteWholeFile(path,
                   SettingsMark + "[USERPREF]\r\nVOL=1\r\n\r\n[USERFAV]\r\nOld=u0\r\n; kept?\r\n");
    OpenSettingsFile(path, 0);
    // Takes the group's comments along with its keys, so "; kept?" is gone from the result. The
    // group selected next is therefore a new one, and its first write puts it at the end of the
    // file.
    RemoveGroup("userfav");
    SelectGroup("USERFAV");
    WriteSetting("Rock", "u1");
    WriteSetting("Jazz", "u2");
    WriteSetting("ROCK", "u3");  // same key apart from case: replaced in place
    CloseSettingsFile();
    EXPECT_EQ(ReadFile(path),
              SettingsMark + "[USERPREF]\r\nVOL = 1\r\n[USERFAV]\r\nROCK = u3\r\nJazz = u2\r\n");

    // With nothing to write the group is not created at all.
    OpenSettingsFile(path, CompactPairs | GroupSpacing);
    RemoveGroup("USERFAV");
    SelectGroup("USERFAV");
    CloseSettingsFile();
    EXPECT_EQ(ReadFile(path), SettingsMark + "[USERPREF]\r\nVOL=1\r\n");
}

TEST_F(SettingsStoreTest, CommentsGoAfterTheLastWriteOrTheHeader) {
    CreateSettingsFile(path, CompactPairs | GroupSpacing);
    WriteComment("top");  // no group, nothing written: start of the file
    SelectGroup("G");
    WriteComment("first");  // creates the pending group
    WriteSetting("k", "v");
    WriteComment("after k");
    WriteComment("after that");
    // Selecting the group again moves the writing place back to its header. The next comment thus
    // lands above "first", although that one was written earlier.
    SelectGroup("G");
    WriteComment("below header");
    CloseSettingsFile();
    EXPECT_EQ(ReadFile(path), SettingsMark +
                                  "; top\r\n[G]\r\n; below header\r\n; first\r\nk=v\r\n"
                                  "; after k\r\n; after that\r\n");
}

TEST_F(SettingsStoreTest, MissingFileIsCreatedOnCloseAndUnchangedFileIsNotTouched) {
    // False only tells that there was no file to read; the store can still be written to, and the
    // close creates the file.
    EXPECT_FALSE(OpenSettingsFile(path, CompactPairs));
    SelectGroup("G");
    WriteSetting("k", "v");
    CloseSettingsFile();
    EXPECT_EQ(ReadFile(path), SettingsMark + "[G]\r\nk=v\r\n");

    // Reading alone leaves even an odd spelling as it is.
    WriteWholeFile(path, "[G]\nk   =   v\n");
    // Comparing identities as well as contents would also show a file that was replaced by one
    // with the same bytes.
    FileIdentity before, after;
    ASSERT_TRUE(IdentityOfPath(path, &before));
    ASSERT_TRUE(OpenSettingsFile(path, CompactPairs));
    SelectGroup("G");
    EXPECT_EQ(ReadSetting("k", ""), "v");
    RemoveGroup("absent");  // removes nothing, changes nothing
    CloseSettingsFile();
    EXPECT_EQ(ReadFile(path), "[G]\nk   =   v\n");
    ASSERT_TRUE(IdentityOfPath(path, &after));
    EXPECT_EQ(after, before);
}

TEST_F(SettingsStoreTest, EmptyExistingFileIsWrittenWithoutMark) {
    WriteWholeFile(path, "");
    // An empty file counts as existing, so opening succeeds. It stays without the mark, whereas a
    // missing file gets one when it is created, and so does an unmarked file with content when it
    // is rewritten.
    ASSERT_TRUE(OpenSettingsFile(path, CompactPairs));
    SelectGroup("G");
    WriteSetting("k", "v");
    CloseSettingsFile();
    EXPECT_EQ(ReadFile(path), "[G]\r\nk=v\r\n");
}

TEST_F(SettingsStoreTest, ReadOnlyFileIsReadButNeverRewritten) {
    const std::string original = "[G]\r\nk=v\r\n";
    WriteWholeFile(path, original);
    chmod(path.c_str(), 0444);
    ASSERT_TRUE(OpenSettingsFile(path, CompactPairs));
    SelectGroup("G");
    EXPECT_EQ(ReadSetting("k", ""), "v");
    // The change is accepted in memory without complaint; the refusal only shows at the close,
    // with the system's text as the reason.
    WriteSetting("k", "changed");
    std::string reason;
    EXPECT_FALSE(CloseSettingsFile(&reason));
    EXPECT_EQ(reason, strerror(EACCES));
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"user_radio.rqt"});

    // Nothing to write is no failure.
    OpenSettingsFile(path, CompactPairs);
    EXPECT_TRUE(CloseSettingsFile());
}

// Without a working folder the store has no file: it reads nothing and
// writes nothing anywhere, and says so at the close.
TEST_F(SettingsStoreTest, EmptyPathWritesNothingAnywhere) {
    const std::filesystem::path saved = std::filesystem::current_path();
    // With the test's own folder as the current one, a file written under a relative name would
    // show up in dir.Names(). The current folder belongs to the whole process, so it must be set
    // back. The EXPECT checks let the test run on to that line after a failure, where an ASSERT
    // would return before it.
    std::filesystem::current_path(dir.Path);
    EXPECT_FALSE(CreateSettingsFile("", CompactPairs));
    EXPECT_FALSE(OpenSettingsFile("", CompactPairs));
    SelectGroup("G");
    WriteSetting("k", "v");
    std::string reason;
    EXPECT_FALSE(CloseSettingsFile(&reason));
    EXPECT_EQ(reason, "the working folder cannot be read");
    EXPECT_TRUE(dir.Names().empty());
    std::filesystem::current_path(saved);
}

TEST_F(SettingsStoreTest, RewriteIsAtomicAndLeavesNoTemporaryFile) {
    WriteWholeFile(path, "[G]\r\nk=v\r\n");
    // Each round opens what the round before saved, so the later ones also read a file that
    // already has the mark. The value ends as 2, and the folder must list the settings file alone.
    for (int i = 0; i < 3; ++i) {
        OpenSettingsFile(path, CompactPairs);
        SelectGroup("G");
        WriteSetting("k", std::to_string(i));
        CloseSettingsFile();
    }
    EXPECT_EQ(ReadFile(path), SettingsMark + "[G]\r\nk=2\r\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"user_radio.rqt"});
}

}  // namespace
