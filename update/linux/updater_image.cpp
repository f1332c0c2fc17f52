// The built updater is taken in whole by the assembler: no generated source,
// no second copy at start-up. The build names the file and rebuilds this
// object whenever the updater changes.
#include "update/updater_image.h"

#include "platform/linux/embedded_data.h"

#ifndef VV_UPDATER_IMAGE_PATH
#error "VV_UPDATER_IMAGE_PATH must name the built updater"
#endif

VV_EMBEDDED_DATA(UpdaterImage, VV_UPDATER_IMAGE_PATH)
