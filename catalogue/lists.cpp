/*
 * Keeps the two drop-down lists, the favourites in the settings file and the heart button in step
 * through the shared Catalogue state. Item 0 of each drop-down is a header, so the lists' elements
 * start at item 1. A choice moves the cursor of the matching list, and the heart's hints and
 * clicks read that cursor. A click on the heart changes FavouritesList in memory, writes it to the
 * file and refills both drop-downs from there.
 */
#include "catalogue/lists.h"

#include "audio/audio_state.h"
#include "audio/playback.h"
#include "catalogue/catalogue_state.h"
#include "messages/messages.h"
#include "player/settings_store.h"
#include "player/state.h"
#include "player/window_ids.h"

/* Favourites */

int ReadFavourites() {
    StationList& favs = Catalogue.FavouritesList;
    ListClear(favs);
    SettingsFileScope file;
    // The list is already empty here, so a failed open leaves no favourites from an earlier read.
    if (!OpenSettingsFile(Shell.SettingsPath, CompactPairs | GroupSpacing))
        return 0;
    SelectGroup("USERFAV");
    ExamineGroup();
    while (NextSetting()) {
        // ListAdd inserts after the cursor, so the cursor goes to the last element to append. For
        // the empty list the index is -1, which means no current element, and ListAdd inserts at
        // 0.
        ListSelect(favs, ListSize(favs) - 1);
        StationEntry& e = ListAdd(favs);
        e.name = SettingName();
        e.url = SettingValue();
    }
    file.Close();
    ListSortByName(favs);
    return ListSize(favs);
}

bool WriteFavourites() {
    SettingsFileScope file;
    OpenSettingsFile(Shell.SettingsPath, 0);
    // Without the removal, a favourite deleted from the list would stay in the file and come back
    // with the next ReadFavourites.
    RemoveGroup("USERFAV");
    SelectGroup("USERFAV");
    for (const StationEntry& e : Catalogue.FavouritesList.items)
        WriteSetting(e.name, e.url);
    return file.Close();
}

void DrawHeart(int list) {
    if (!GuiStartDrawing(HeartButton))
        return;
    GuiFillBox(0, 0, 22, 22, 0x000000);
    StationList& favs = Catalogue.FavouritesList;
    // With no favourites, FavouritesCombo gets just the black box and no heart.
    if (list == FavouritesCombo && ListSize(favs) > 0) {
        GuiDrawImage(HeartImageOn, 0, 0, 22, 22);
    } else if (list == StationCombo) {
        // The header item (index 0, whatever its text) is no station.
        bool station = GuiComboIndex(StationCombo) > 0;
        std::string text = station ? GuiComboText(StationCombo) : std::string();
        bool found = false;
        // The walk also positions the cursor for HandleHeartButton: it rests on the match, which a
        // click deletes, or on the last favourite, after which a click adds. Keep the break, or
        // the click would delete the last favourite instead of the match.
        ListReset(favs);
        while (ListNext(favs)) {
            if (station && ListCurrent(favs)->name == text) {
                found = true;
                break;
            }
        }
        Catalogue.HeartShowsFavourite = found;
        GuiDrawImage(found ? HeartImageOn : HeartImageOff, 0, 0, 22, 22);
    }
    GuiStopDrawing();
}

void HandleHeartButton(const GuiEvent& event) {
    CatalogueState& c = Catalogue;
    switch (event.type) {
        case GuiEventType::PointerEnter: {
            GuiSetCursor(HeartButton, GuiCursor::Hand);
            Shell.SavedDisplayText = Shell.DisplayText;
            if (GuiComboIndex(c.ActiveList) < 1) {
                c.HeartText = Msg.MsgChooseStation;
            } else if (c.ActiveList == StationCombo) {
                const StationEntry* e = ListCurrent(c.AllStationsList);
                c.HeartText = (c.HeartShowsFavourite ? Msg.MsgRemovePrefix : Msg.MsgAddPrefix) +
                              (e ? e->name : std::string()) + Msg.MsgAskSuffix;
            } else {
                const StationEntry* e = ListCurrent(c.FavouritesList);
                c.HeartText =
                    Msg.MsgRemovePrefix + (e ? e->name : std::string()) + Msg.MsgAskSuffix;
            }
            Shell.DisplayText = c.HeartText;
            break;
        }
        case GuiEventType::PointerLeave:
            // The saved text dates from before the pointer entered, so this also replaces the
            // result of a click made meanwhile.
            Shell.DisplayText = Shell.SavedDisplayText;
            GuiSetCursor(HeartButton, GuiCursor::Arrow);
            break;
        case GuiEventType::LeftUp: {
            if (c.ActiveList == StationCombo && GuiComboIndex(StationCombo) > 0) {
                if (!c.HeartShowsFavourite) {
                    const StationEntry* chosen = ListCurrent(c.AllStationsList);
                    StationEntry copy = chosen ? *chosen : StationEntry{};
                    StationEntry& added = ListAdd(c.FavouritesList);
                    added = copy;
                    c.HeartText = copy.name + Msg.MsgAddedSuffix;
                } else if (const StationEntry* fav = ListCurrent(c.FavouritesList)) {
                    // Copied first, because ListDelete erases the record that fav points to.
                    std::string name = fav->name;
                    ListDelete(c.FavouritesList);
                    c.HeartText = name + Msg.MsgRemovedSuffix;
                }
            } else if (c.ActiveList == FavouritesCombo && GuiComboIndex(FavouritesCombo) > 0) {
                if (const StationEntry* fav = ListCurrent(c.FavouritesList)) {
                    std::string name = fav->name;
                    ListDelete(c.FavouritesList);
                    c.HeartText = name + Msg.MsgRemovedSuffix;
                }
            }
            // The file must be written before the refill: ReadFavourites clears the list, so an
            // unsaved change would be lost. This runs for a header item too; HeartText then still
            // holds the hint set earlier.
            bool saved = WriteFavourites();
            FillStationLists();
            // The refill read the file back, so a lost change shows at once.
            Shell.DisplayText = saved ? c.HeartText : Msg.MsgSaveFailed;
            // The refill put both drop-downs back on their headers, so for StationCombo this draws
            // the heart off and clears HeartShowsFavourite.
            DrawHeart(c.ActiveList);
            break;
        }
        default:
            break;
    }
}

/* Station lists */

void FillStationLists() {
    GuiComboClear(FavouritesCombo);
    GuiComboClear(StationCombo);
    GuiComboAdd(StationCombo, Msg.MsgAllStationsHeader);
    GuiComboAdd(FavouritesCombo, Msg.MsgFavouritesHeader);
    int n = ReadFavourites();
    GuiComboSelect(StationCombo, 0);
    GuiComboSuspendRedraw(StationCombo, true);
    StationList& all = Catalogue.AllStationsList;
    // This walk leaves the cursor on the last station, not on a chosen one. Item 0 is selected by
    // then, and the heart code checks for an index below 1 before it uses the cursor.
    ListReset(all);
    while (ListNext(all))
        GuiComboAdd(StationCombo, ListCurrent(all)->name);
    GuiComboSuspendRedraw(StationCombo, false);
    GuiComboSelect(FavouritesCombo, 0);
    if (n > 0) {
        StationList& favs = Catalogue.FavouritesList;
        GuiComboSuspendRedraw(FavouritesCombo, true);
        ListReset(favs);
        while (ListNext(favs))
            GuiComboAdd(FavouritesCombo, ListCurrent(favs)->name);
        GuiComboSuspendRedraw(FavouritesCombo, false);
    }
}

std::string LookupSelectedStation(const std::string& text, int list) {
    if (text.empty() || (list != StationCombo && list != FavouritesCombo))
        return {};
    // The header is item 0: after a language switch its text is that of
    // the earlier language, so only its place tells it apart.
    int index = GuiComboIndex(list);
    if (index < 1)
        return {};
    StationList& stations =
        list == FavouritesCombo ? Catalogue.FavouritesList : Catalogue.AllStationsList;
    // The header shifts the items by one: item 3 is element 2. ListSelect also moves the cursor,
    // from which the heart takes the station's name.
    StationEntry* e = ListSelect(stations, index - 1);
    if (!e)
        return {};
    Catalogue.CurrentStationName = e->name;
    Catalogue.CurrentStationUrl = e->url;
    return e->url;
}

void RestoreLastStation() {
    StationList& all = Catalogue.AllStationsList;
    int matches = 0, index = -1;
    for (int i = 0; i < ListSize(all); i++) {
        if (all.items[size_t(i)].name == Catalogue.CurrentStationName) {
            matches++;
            index = i;
        }
    }
    // The name alone identifies the last station, so with two of the same name the choice would be
    // a guess; both drop-downs then show their headers.
    if (matches != 1) {
        GuiComboSelect(StationCombo, 0);
        GuiComboSelect(FavouritesCombo, 0);
        return;
    }
    StationEntry* e = ListSelect(all, index);
    GuiComboSelect(StationCombo, index + 1);
    Audio.VovaviUrl = e->url;
    GuiComboSelect(FavouritesCombo, 0);
    std::string name = e->name;
    // Called for its effect on the current station; the url is already set above. It reads the
    // index from StationCombo, so the item must be selected before this call.
    LookupSelectedStation(name, StationCombo);
    // The heart, its hover text and its click concern the restored station.
    DrawHeart(Catalogue.ActiveList);
}

void HandleStationSelection(const GuiEvent& event) {
    // Stored before the header test, so picking a header still switches the list that the heart
    // works on.
    Catalogue.ActiveList = event.number;
    // The header item (index 0, in whichever language it was filled) changes
    // nothing: a playing station goes on, and PLAY still opens the station
    // chosen before.
    if (GuiComboIndex(Catalogue.ActiveList) < 1)
        return;
    std::string text = GuiComboText(Catalogue.ActiveList);
    // The lookup comes before the start of play, so that the url and the current station are
    // already those of the new choice.
    Audio.VovaviUrl = LookupSelectedStation(text, Catalogue.ActiveList);
    PlayChosenStation();
    // At once, whatever the open gives: the heart concerns the station now
    // selected (and is drawn again once it plays).
    DrawHeart(Catalogue.ActiveList);
}
