# Writes the skin files as byte arrays into one C++ source, so the player
# carries its artwork in its own data. Called by the build:
#   cmake -DOUTPUT=<file.cpp> -DASSETS=<dir> -DNAMES=a=file.png;b=file.bmp -P embed-assets.cmake
set(out "// Generated from assets/ by tools/embed-assets.cmake; do not edit.\n#include \"player/skin_data.h\"\n\n")
foreach(pair IN LISTS NAMES)
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 0 name)
    list(GET parts 1 file)
    file(READ "${ASSETS}/${file}" hex HEX)
    string(LENGTH "${hex}" hexlen)
    math(EXPR size "${hexlen} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
    string(APPEND out "static const unsigned char ${name}Bytes[] = {\n    ${bytes}\n};\n")
    string(APPEND out "const SkinFile ${name} = {${name}Bytes, ${size}};\n\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${out}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
