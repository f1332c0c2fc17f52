// A file taken whole into the program's read-only data by the assembler at
// build time (no generated source, no copy at start-up), read in place.
// The build names the file and rebuilds the object that embeds it whenever
// the file changes.
#pragma once

#include <cstddef>
#include <string_view>

// Defines std::string_view function(): the bytes of the file at path (a
// string literal), between the hidden symbols function_start and
// function_end.
#define VV_EMBEDDED_DATA(function, path)                                 \
    __asm__(".pushsection .rodata." #function                            \
            ",\"a\",@progbits\n"                                         \
            ".balign 16\n"                                               \
            ".globl " #function                                          \
            "_start\n"                                                   \
            ".hidden " #function "_start\n" #function                    \
            "_start:\n"                                                  \
            ".incbin \"" path                                            \
            "\"\n"                                                       \
            ".globl " #function                                          \
            "_end\n"                                                     \
            ".hidden " #function "_end\n" #function                      \
            "_end:\n"                                                    \
            ".popsection\n");                                            \
    extern "C" const unsigned char function##_start[];                   \
    extern "C" const unsigned char function##_end[];                     \
    std::string_view function() {                                        \
        return {reinterpret_cast<const char*>(function##_start),         \
                static_cast<size_t>(function##_end - function##_start)}; \
    }
