// The built engine library taken in whole by the assembler, as the updater
// is (update/linux/updater_image.cpp). The build names the file and rebuilds
// this object whenever the engine changes.
#include "audio/engine_image.h"

#include <cstddef>

#ifndef VV_ENGINE_IMAGE_PATH
#error "VV_ENGINE_IMAGE_PATH must name the built engine library"
#endif

__asm__(
    ".pushsection .rodata.vv_engine_image,\"a\",@progbits\n"
    ".balign 16\n"
    ".globl vv_engine_image_start\n"
    ".hidden vv_engine_image_start\n"
    "vv_engine_image_start:\n"
    ".incbin \"" VV_ENGINE_IMAGE_PATH
    "\"\n"
    ".globl vv_engine_image_end\n"
    ".hidden vv_engine_image_end\n"
    "vv_engine_image_end:\n"
    ".popsection\n");

extern "C" const unsigned char vv_engine_image_start[];
extern "C" const unsigned char vv_engine_image_end[];

std::string_view CarriedEngineImage() {
    return {reinterpret_cast<const char*>(vv_engine_image_start),
            static_cast<size_t>(vv_engine_image_end - vv_engine_image_start)};
}
