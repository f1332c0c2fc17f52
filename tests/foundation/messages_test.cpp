/*
 * Checks the visible texts that ApplyLanguage puts into the global Msg for the codes US, FR, ES
 * and DE. The cases apply a code and compare fields of Msg with literal wording, so a text
 * reworded in the program has to be reworded here too. The version and the contact address are
 * taken from Shell.AppVersion and ContactAddress, so a new release or address needs no change
 * here. Msg outlives a single test, which is why the fixture resets the player state on both sides
 * of each one.
 */
#include "messages/messages.h"

#include <gtest/gtest.h>

#include "player/state.h"
#include "velnor_config.h"

namespace {

// UnknownCodeKeepsEveryText expects empty texts right after SetUp, so the reset must clear Msg
// even when an earlier test in the same process has applied a language.
struct MessagesTest : ::testing::Test {
    void SetUp() override { ResetPlayerState(); }
    void TearDown() override { ResetPlayerState(); }
};

TEST_F(MessagesTest, EachLanguageSetsItsTexts) {
    struct Case {
        const char* code;
        const char* play;
        const char* header;
        const char* welcome;
        const char* askSuffix;
        // Number of spaces before the banner in InfoText: 40 for US, 50 for the others. The index
        // of the first character that is no space equals that number.
        size_t blanks;
        const char* saveFailed;
    } cases[] = {
        {"US", "PLAY", " >> All radios", "~ Welcome to Velnor Vovavi Radio ~ ", " ?", 40,
         "Settings could not be saved"},
        {"FR", "JOUER", " >> Toutes les radios", "~ Bienvenue sur Velnor Vovavi Radio ~ ",
         " \xC3\xA0 vos favoris", 50, "Impossible d'enregistrer les r\xC3\xA9glages"},
        {"ES", "TOCAR", " >> Estaciones", "~ Bienvenido a Velnor Radio ~ ", " ?", 50,
         "No se pudieron guardar los ajustes"},
        {"DE", "ABSPIELEN", " >> Alle Sender", "~ Willkommen zu Velnor Vovavi Radio ~ ", " ?", 50,
         "Einstellungen konnten nicht gespeichert werden"},
    };
    for (const Case& c : cases) {
        ApplyLanguage(c.code);
        EXPECT_EQ(Msg.MsgPlay, c.play) << c.code;
        EXPECT_EQ(Msg.MsgAllStationsHeader, c.header) << c.code;
        // The version is the last part of the welcome text, with nothing after it; the blank
        // between them belongs to the literal.
        EXPECT_EQ(Msg.MsgWelcome, c.welcome + Shell.AppVersion) << c.code;
        EXPECT_EQ(Msg.MsgAskSuffix, c.askSuffix) << c.code;
        EXPECT_EQ(Msg.MsgSaveFailed, c.saveFailed) << c.code;
        // The information text opens with its blanks, then the banner.
        EXPECT_EQ(Msg.InfoText.find_first_not_of(' '), c.blanks) << c.code;
        // 24 is the length of the banner with its closing blank, so for US the characters 40 to 63
        // are compared. The banner is the same in every language, even where the welcome text is
        // worded differently.
        EXPECT_EQ(Msg.InfoText.compare(c.blanks, 24, "~ Velnor Vovavi Radio ~ "), 0) << c.code;
        EXPECT_NE(Msg.InfoText.find(ContactAddress), std::string::npos) << c.code;
    }
}

// The lines of a stream that opens or reopens: the station's display name
// follows with its own leading blank, as after MsgListening.
TEST_F(MessagesTest, ConnectingAndReconnectingInEachLanguage) {
    const struct {
        const char* code;
        const char* connecting;
        const char* reconnecting;
    } cases[] = {
        {"US", "Connecting to ", "Reconnecting to "},
        {"FR", "Connexion \xC3\xA0 ", "Reconnexion \xC3\xA0 "},
        {"ES", "Conectando con ", "Reconectando con "},
        {"DE", "Verbindung zu ", "Neue Verbindung zu "},
    };
    for (const auto& c : cases) {
        ApplyLanguage(c.code);
        // The comparison is exact, so the blank that ends each text counts as well.
        EXPECT_EQ(Msg.MsgConnecting, c.connecting) << c.code;
        EXPECT_EQ(Msg.MsgReconnecting, c.reconnecting) << c.code;
    }
}

TEST_F(MessagesTest, InformationTextHasItsLinesInOrder) {
    ApplyLanguage("US");
    std::string expected = std::string(40, ' ') + "~ Velnor Vovavi Radio ~ " + Shell.AppVersion +
                           "\n\n - Press 'P' Key (panic !) to stop the player and hide the window. "
                           "Click on the systray icon to restore it\n"
                           " - Press Heart button to add/remove a radio to your favourites\n"
                           " - Press ZZzz button to enable/disable sleeping timer\n\n"
                           "If you want to suggest a radio, please send the URL to " +
                           ContactAddress;
    // Only the US text is compared as a whole; the other languages have just their opening, their
    // address and, below, their ending checked.
    EXPECT_EQ(Msg.InfoText, expected);
    // Spanish and German end with their translator's credit after an empty line.
    for (const char* code : {"ES", "DE"}) {
        ApplyLanguage(code);
        // The address must be followed by two line ends, that is by an empty line. The size check
        // then asks for at least one more character, without fixing the credit's wording.
        size_t address = Msg.InfoText.find(std::string(ContactAddress) + "\n\n");
        ASSERT_NE(address, std::string::npos) << code;
        EXPECT_GT(Msg.InfoText.size(), address + std::string(ContactAddress).size() + 2) << code;
    }
}

TEST_F(MessagesTest, UnknownCodeKeepsEveryText) {
    ApplyLanguage("us");  // codes are compared exactly
    EXPECT_EQ(Msg.MsgPlay, "");
    EXPECT_EQ(Msg.MsgFavouritesHeader, "");
    EXPECT_EQ(Msg.InfoText, "");

    ApplyLanguage("DE");
    // A copy, not a reference: the four codes that follow must leave Msg equal to what DE had set.
    // The checks come after the loop, so a failure doesn't tell which code caused it.
    Messages before = Msg;
    for (const char* code : {"", "de", "EN", "FRA"})
        ApplyLanguage(code);
    EXPECT_EQ(Msg.MsgPlay, before.MsgPlay);
    EXPECT_EQ(Msg.MsgListDownloadFailed, before.MsgListDownloadFailed);
    EXPECT_EQ(Msg.MsgUpdatePrompt, before.MsgUpdatePrompt);
    EXPECT_EQ(Msg.InfoText, before.InfoText);
}

TEST_F(MessagesTest, EveryMessageIsSetForEveryLanguage) {
    for (const char* code : {"US", "FR", "ES", "DE"}) {
        // Without this reset, a text that one language forgets to set would still hold the
        // previous language's and pass.
        ResetPlayerState();
        ApplyLanguage(code);
        // The list is kept by hand: a field added to Msg is covered only once its address stands
        // here.
        const std::string* texts[] = {
            &Msg.MsgAllStationsHeader, &Msg.MsgFavouritesHeader,   &Msg.MsgPlay,
            &Msg.MsgAlwaysVisibleOn,   &Msg.MsgAlwaysVisibleOff,   &Msg.MsgWelcome,
            &Msg.MsgListening,         &Msg.MsgVovaviUnavailable,  &Msg.MsgAd,
            &Msg.MsgSleepIn,           &Msg.MsgSleepOff,           &Msg.MsgChooseStation,
            &Msg.MsgAddPrefix,         &Msg.MsgRemovePrefix,       &Msg.MsgAskSuffix,
            &Msg.MsgAddedSuffix,       &Msg.MsgRemovedSuffix,      &Msg.MsgListUpdated,
            &Msg.MsgListUpToDate,      &Msg.MsgListDownloadFailed, &Msg.MsgRestart,
            &Msg.MsgUpdatePrompt,      &Msg.MsgUpdateTitle,        &Msg.InfoText,
        };
        for (const std::string* text : texts)
            EXPECT_FALSE(text->empty()) << code;
    }
}

}  // namespace
