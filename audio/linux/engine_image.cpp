// The built engine library taken in whole at build time, as the updater is.
#include "audio/engine_image.h"

#include "platform/linux/embedded_data.h"

#ifndef VV_ENGINE_IMAGE_PATH
#error "VV_ENGINE_IMAGE_PATH must name the built engine library"
#endif

VV_EMBEDDED_DATA(CarriedEngineImage, VV_ENGINE_IMAGE_PATH)
