// RefreshTags against the fake engine: which tags make the now-playing text.
#include "audio/tags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/audio_state.h"
#include "audio/engine_binding.h"
#include "catalogue/catalogue.h"
#include "catalogue/catalogue_state.h"
#include "messages/messages.h"
#include "tests/support/fake_engine.h"

namespace {

// One scripted tag. The name may be null, and the data is a std::string so that its length is
// known even with zero bytes inside.
struct RawTag {
    const char* name;
    std::string data;  // may hold zero bytes
};

class RefreshTagsTest : public ::testing::Test {
protected:
    // Binding comes first because Fake() works on Engine.Library. The sound is opened here, since
    // RefreshTags leaves the text alone without one.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(BindEngine(FAKE_ENGINE_PATH, &error)) << error;
        Fake().Reset();
        Engine.System_Create(&Audio.EngineSystem);
        Engine.System_Init(Audio.EngineSystem, 2, FMOD_INIT_NORMAL, nullptr);
        Audio.VovaviSound = nullptr;
        ASSERT_EQ(Engine.System_CreateVovavi(Audio.EngineSystem, "http://127.0.0.1/x",
                                             FMOD_CREATEVOVAVI, nullptr, &Audio.VovaviSound),
                  FMOD_OK);
        // A marker that no tag produces, so a test can tell an untouched text from a rewritten
        // one.
        Audio.NowPlaying = "old text";
        Msg.MsgAd = "Ad";
        Msg.MsgListening = "You are listening ";
        Catalogue.CurrentStationName = "(Pop) Radio X";
    }
    // The system and sound pointers came from the bound library, so they are cleared before it is
    // unbound. A test may have unbound it already; a second unbind does nothing.
    void TearDown() override {
        Audio.VovaviSound = nullptr;
        Audio.EngineSystem = nullptr;
        UnbindEngine();
    }

    // The fake engine the binding holds, scripted on the binding's own handle.
    static vvtest::FakeEngine Fake() { return vvtest::FakeEngine(Engine.Library); }
    // Fetches one of the fake's control functions by name. F must be the function's real pointer
    // type, as a name lookup cannot check it.
    template <typename F>
    F Call(const char* name) {
        return Fake().Get<F>(name);
    }

    // Adds to the tags already scripted; a test that wants a fresh list calls Fake().Reset()
    // first. The size is passed along so that data after a zero byte reaches the fake too.
    void SetTags(const std::vector<RawTag>& tags) {
        for (const RawTag& tag : tags)
            Fake().AddTag(tag.name, tag.data.data(), static_cast<unsigned>(tag.data.size()));
    }

    // The fallback text, built from the same parts RefreshTags has to use when no tag is usable.
    std::string Listening() const {
        return Msg.MsgListening + StationDisplayName(Catalogue.CurrentStationName);
    }
};

struct TagCase {
    const char* what;
    std::vector<RawTag> tags;
    std::string expected;  // "<listening>" stands for MsgListening + display name
};

TEST_F(RefreshTagsTest, PicksArtistAndTitle) {
    using namespace std::string_literals;
    // Artist and title are picked separately, each from its own group of names. With ARTIST "",
    // TPE1 "Second" and ARTIST "Third", the empty tag is passed over and "Second" wins; as there
    // is no title, the result is "Second - " with the separator kept. The s suffix on "Cut\0rest"
    // keeps the zero byte and what follows it; a plain literal would end at "Cut" and the case
    // would test nothing.
    const std::vector<TagCase> cases = {
        {"artist and title", {{"ARTIST", "Abba"}, {"TITLE", "Waterloo"}}, "Abba - Waterloo"},
        {"names ignore case, values keep theirs",
         {{"artist", "aBBa"}, {"Title", "wAterloo"}},
         "aBBa - wAterloo"},
        {"ID3 frame names", {{"TPE1", "Queen"}, {"TIT2", "Bohemian"}}, "Queen - Bohemian"},
        {"other group names", {{"TP1", "A"}, {"TT2", "B"}}, "A - B"},
        {"TPE2 and TIT1 count", {{"TPE2", "Band"}, {"TIT1", "Group"}}, "Band - Group"},
        {"first non-empty of a group wins",
         {{"ARTIST", ""}, {"TPE1", "Second"}, {"ARTIST", "Third"}},
         "Second - "},
        {"first of a group wins over later ones", {{"TITLE", "One"}, {"TIT2", "Two"}}, " - One"},
        {"only a title", {{"TITLE", "Alone"}}, " - Alone"},
        {"only an artist", {{"ARTIST", "Solo"}}, "Solo - "},
        {"data ends at a zero byte", {{"ARTIST", "Cut\0rest"s}, {"TITLE", "T"}}, "Cut - T"},
        {"unicode survives",
         {{"ARTIST", "Bj\xc3\xb6rk"}, {"TITLE", "J\xc3\xb3ga"}},
         "Bj\xc3\xb6rk - J\xc3\xb3ga"},
        {"invalid UTF-8 is replaced", {{"TITLE", "a\xff"}}, " - a\xef\xbf\xbd"},
        {"ad break inside a title", {{"TITLE", "Now: Commercial Break 2"}}, "Ad"},
        {"ad break in the artist", {{"ARTIST", "Commercial Break"}, {"TITLE", "x"}}, "Ad"},
        {"ad words in lower case do not match",
         {{"TITLE", "commercial break"}},
         " - commercial break"},
        {"no known names", {{"GENRE", "Pop"}, {"ALBUM", "Hits"}}, "<listening>"},
        {"known names with empty data", {{"ARTIST", ""}, {"TITLE", ""}}, "<listening>"},
        {"nameless tag skipped", {{nullptr, "x"}, {"TITLE", "Kept"}}, " - Kept"},
    };
    for (const TagCase& c : cases) {
        // Drops the tags of the case before; the sound opened in SetUp stays in use.
        Fake().Reset();
        SetTags(c.tags);
        // Put back for each case, so one where RefreshTags wrote nothing fails instead of passing
        // on the previous result.
        Audio.NowPlaying = "old text";
        RefreshTags();
        const std::string expected = c.expected == "<listening>" ? Listening() : c.expected;
        EXPECT_EQ(Audio.NowPlaying, expected) << c.what;
    }
}

TEST_F(RefreshTagsTest, ListeningTextUsesStationDisplayName) {
    // GENRE belongs to neither group, so the fallback is used. The display name of "(Pop) Radio X"
    // is " Radio X", without the part in brackets.
    SetTags({{"GENRE", "Pop"}});
    RefreshTags();
    // The message ends in a blank and the display name starts with one.
    EXPECT_EQ(Audio.NowPlaying, "You are listening  Radio X");
}

TEST_F(RefreshTagsTest, NothingToReadLeavesTextUnchanged) {
    // No tags at all.
    RefreshTags();
    EXPECT_EQ(Audio.NowPlaying, "old text");

    // The count call fails.
    SetTags({{"TITLE", "Hidden"}});
    // A usable title is present now, so only the failing count can keep the old text.
    Call<void (*)(int)>("FakeEngine_SetNumTagsResult")(FMOD_ERR_INTERNAL);
    RefreshTags();
    EXPECT_EQ(Audio.NowPlaying, "old text");

    // No stream opened yet.
    Call<void (*)(int)>("FakeEngine_SetNumTagsResult")(FMOD_OK);
    // The count works again and the title is still scripted, which leaves the missing sound as the
    // only reason to write nothing.
    Audio.VovaviSound = nullptr;
    RefreshTags();
    EXPECT_EQ(Audio.NowPlaying, "old text");

    // No engine bound at all.
    UnbindEngine();
    RefreshTags();
    EXPECT_EQ(Audio.NowPlaying, "old text");
}

TEST_F(RefreshTagsTest, FailingTagIsSkipped) {
    SetTags({{"ARTIST", "Lost"}, {"ARTIST", "Found"}, {"TITLE", "T"}});
    // Tags are numbered from 0, so this breaks the read of "Lost". The refresh must go on to the
    // next tag of the group and still pick up the title.
    Call<void (*)(int)>("FakeEngine_SetFailingTag")(0);
    RefreshTags();
    EXPECT_EQ(Audio.NowPlaying, "Found - T");
}

TEST_F(RefreshTagsTest, TextFollowsEachRefresh) {
    SetTags({{"ARTIST", "A"}, {"TITLE", "One"}});
    RefreshTags();
    EXPECT_EQ(Audio.NowPlaying, "A - One");
    Fake().Reset();
    // No artist this time: a remembered one would show up as "A - Two".
    SetTags({{"TITLE", "Two"}});
    RefreshTags();
    EXPECT_EQ(Audio.NowPlaying, " - Two");  // nothing carried over from the refresh before
}

}  // namespace
