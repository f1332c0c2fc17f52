// Every language-dependent text, set together by ApplyLanguage.
// One instance, `Msg`; every text is empty until the first known code.
#pragma once

#include <string>

struct Messages {
    std::string Language;  // "US", "FR", "ES" or "DE" (anything else as read from LNG)

    std::string MsgAllStationsHeader;   // header item of the all-stations list
    std::string MsgFavouritesHeader;    // header item of the favourites list
    std::string MsgPlay;                // PlayButton caption while nothing plays
    std::string MsgAlwaysVisibleOn;     // toggle caption, on
    std::string MsgAlwaysVisibleOff;    // toggle caption, off
    std::string MsgWelcome;             // idle display text, ends in AppVersion
    std::string MsgListening;           // before a station's display name
    std::string MsgVovaviUnavailable;   // after a station's display name when it fails
    std::string MsgConnecting;          // before a station's display name while its stream opens
    std::string MsgReconnecting;        // the same while a playing stream is opened again
    std::string MsgAd;                  // replaces a "Commercial Break" title
    std::string MsgSleepIn;             // start of the sleep countdown
    std::string MsgSleepOff;            // sleep timer off
    std::string MsgChooseStation;       // heart hint with no station selected
    std::string MsgAddPrefix;           // heart hint before a non-favourite's name
    std::string MsgRemovePrefix;        // heart hint before a favourite's name
    std::string MsgAskSuffix;           // end of both heart hints
    std::string MsgAddedSuffix;         // after a name just added
    std::string MsgRemovedSuffix;       // after a name just removed
    std::string MsgListUpdated;         // catalogue downloaded and parsed
    std::string MsgListUpToDate;        // catalogue without any line
    std::string MsgListDownloadFailed;  // catalogue download failed
    std::string MsgRestart;             // after a language switch
    std::string MsgSaveFailed;          // a favourite or language change not saved
    std::string MsgUpdatePrompt;        // update question at start-up
    std::string MsgUpdateTitle;         // its box title
    std::string InfoText;               // text of the information box
};

extern Messages Msg;

// Sets every message and InfoText for "US", "FR", "ES" or "DE" (exact case).
// Any other code leaves every text as it was.
void ApplyLanguage(const std::string& code);
