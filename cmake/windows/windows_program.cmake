# A Windows program of this project: a GUI program (no console window) with
# its icon, its version information from VELNOR_APP_VERSION and its
# manifest, compiled by windres. extra: more resource lines (the player
# carries the updater), depends: the files those lines name.
#   vv_windows_program(target "description" "internal name" [EXTRA text] [DEPENDS files...])
function(vv_windows_program target description internal)
    cmake_parse_arguments(ARG "" "EXTRA" "DEPENDS" ${ARGN})
    # "1.08.3" is 1,8,3,0 to the resource compiler, which reads 08 as octal.
    string(REGEX MATCHALL "[0-9]+" texts "${VELNOR_APP_VERSION}")
    set(parts)
    foreach(text IN LISTS texts)
        string(REGEX REPLACE "^0+([0-9])" "\\1" number "${text}")
        list(APPEND parts ${number})
    endforeach()
    list(LENGTH parts count)
    while(count LESS 4)
        list(APPEND parts 0)
        list(LENGTH parts count)
    endwhile()
    list(JOIN parts "," VV_RC_VERSION_COMMAS)
    list(JOIN parts "." VV_RC_VERSION_DOTS)
    set(VV_RC_DESCRIPTION "${description}")
    set(VV_RC_INTERNAL "${internal}")
    get_target_property(file ${target} OUTPUT_NAME)
    set(VV_RC_FILE "${file}")
    set(VV_RC_ICON "${CMAKE_SOURCE_DIR}/assets/icon.ico")
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
    set(VV_RC_MANIFEST "${dir}/program.manifest")
    set(VV_RC_EXTRA "${ARG_EXTRA}")
    configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/program.manifest.in ${VV_RC_MANIFEST} @ONLY)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/program.rc.in ${dir}/program.rc @ONLY)
    target_sources(${target} PRIVATE ${dir}/program.rc)
    set_source_files_properties(${dir}/program.rc PROPERTIES
        OBJECT_DEPENDS "${VV_RC_ICON};${VV_RC_MANIFEST};${ARG_DEPENDS}")
    # No console window; main() stays the entry. The file names carry
    # their ".exe" already.
    target_link_options(${target} PRIVATE -mwindows)
    set_target_properties(${target} PROPERTIES SUFFIX "")
endfunction()
