// State of the station catalogue: both station lists and the chosen station.
// One instance, `Catalogue`, used on the GUI thread only.
#pragma once

#include <string>

#include "catalogue/station_list.h"
#include "player/window_ids.h"

struct CatalogueState {
    StationList AllStationsList;         // from the catalogue, sorted by name
    StationList FavouritesList;          // from USERFAV, sorted by name
    int ActiveList = StationCombo;       // list chosen from: StationCombo or FavouritesCombo
    std::string CurrentStationName;      // station last chosen or restored
    std::string CurrentStationUrl;       // its url; empty until chosen or restored
    std::string CatalogueServerAddress;  // CatalogueServer or its override, no trailing '/'
    std::string CatalogueUrl;            // that + "/radiolist07.rqt", set at start-up
    bool HeartShowsFavourite = false;    // last heart check for StationCombo found a favourite
    std::string HeartText;               // hint composed by the heart handler
};

extern CatalogueState Catalogue;
