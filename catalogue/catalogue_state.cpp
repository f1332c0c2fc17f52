/*
 * Defines the one catalogue object that list and download code share.
 */
#include "catalogue/catalogue_state.h"

CatalogueState Catalogue;
