// The built updater as the player's executable carries it where the
// system keeps data blocks of a program apart from its code (a resource
// numbered by the build).
#include "update/updater_image.h"

#include "platform/program_data.h"

#ifndef VV_UPDATER_RESOURCE
#error "VV_UPDATER_RESOURCE must number the updater's block"
#endif

std::string_view UpdaterImage() {
    return ProgramData(VV_UPDATER_RESOURCE);
}
