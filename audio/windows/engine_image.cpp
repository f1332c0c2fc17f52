// The built engine library as the player's executable carries it: a
// resource numbered by the build, beside the updater's.
#include "audio/engine_image.h"

#include "platform/program_data.h"

#ifndef VV_ENGINE_RESOURCE
#error "VV_ENGINE_RESOURCE must number the engine's block"
#endif

std::string_view CarriedEngineImage() {
    return ProgramData(VV_ENGINE_RESOURCE);
}
