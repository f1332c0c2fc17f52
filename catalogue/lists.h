// The two drop-down lists, the choice of a station, the favourites and
// the heart.
#pragma once

#include <string>

#include "platform/gui.h"

/* Favourites (USERFAV of the settings file) */

// Refills FavouritesList from the settings file, sorted; returns its size.
int ReadFavourites();
// Rewrites USERFAV from FavouritesList; false when the file could not be written.
bool WriteFavourites();
// Draws the heart for list (StationCombo or FavouritesCombo); for
// StationCombo it first checks whether the selected station is a favourite.
void DrawHeart(int list);
// Pointer events of the heart.
void HandleHeartButton(const GuiEvent& event);

/* Station lists */

// Refills both drop-down lists: header item, then every station's name.
void FillStationLists();
// The url of the selected item of StationCombo or FavouritesCombo;
// remembers that station as the current one. Empty for a header item or no
// selection.
std::string LookupSelectedStation(const std::string& text, int list);
// Selects the LAST station when its name occurs exactly once; plays nothing.
void RestoreLastStation();
// A user's choice in either drop-down list: starts that station.
void HandleStationSelection(const GuiEvent& event);
