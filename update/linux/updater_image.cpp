// The built updater is taken in whole by the assembler: no generated source,
// no second copy at start-up. The build names the file and rebuilds this
// object whenever the updater changes.
#include "update/updater_image.h"

#include <cstddef>

#ifndef VV_UPDATER_IMAGE_PATH
#error "VV_UPDATER_IMAGE_PATH must name the built updater"
#endif

__asm__(
    ".pushsection .rodata.vv_updater_image,\"a\",@progbits\n"
    ".balign 16\n"
    ".globl vv_updater_image_start\n"
    ".hidden vv_updater_image_start\n"
    "vv_updater_image_start:\n"
    ".incbin \"" VV_UPDATER_IMAGE_PATH
    "\"\n"
    ".globl vv_updater_image_end\n"
    ".hidden vv_updater_image_end\n"
    "vv_updater_image_end:\n"
    ".popsection\n");

extern "C" const unsigned char vv_updater_image_start[];
extern "C" const unsigned char vv_updater_image_end[];

std::string_view UpdaterImage() {
    return {reinterpret_cast<const char*>(vv_updater_image_start),
            static_cast<size_t>(vv_updater_image_end - vv_updater_image_start)};
}
