# Cross-building for 64-bit Windows with Debian's mingw-w64 (GCC 12).
#
# The posix thread model: the default win32 one has no std::mutex or
# std::thread. The runtime is linked statically, so no libstdc++, libgcc or
# winpthread DLL has to travel with the programs (without them a program
# under wine fails silently). ctest runs the test programs under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VV_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VV_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VV_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VV_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static libraries first wherever both kinds exist (zlib, libgcrypt).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a .lib)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Plain wine here; the top-level list replaces it with tools/wine-run.sh and
# the build folder's own prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
