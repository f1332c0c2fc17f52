# The Windows build's two ways to a user (tools/make-windows.sh builds both):
# a per-user installer made by NSIS from tools/installer.nsi, and a portable
# .zip of the same files. Both carry the version in their names. Only the
# player and its engine library are shipped: the updater travels inside the
# player (and the engine too, for the players that update themselves).
if(NOT TARGET velnor_player OR NOT TARGET vv_engine)
    return()
endif()
find_program(VV_MAKENSIS makensis)
find_program(VV_ZIP zip)
if(NOT VV_MAKENSIS OR NOT VV_ZIP)
    message(STATUS "Windows installer: makensis or zip missing, not built")
    return()
endif()

# "1.08.3" -> "1.8.3.0": the four numbers of a Windows version resource.
string(REPLACE "." ";" vv_parts "${VELNOR_APP_VERSION}")
set(vv_quad "")
foreach(part IN LISTS vv_parts)
    math(EXPR part "${part}")
    list(APPEND vv_quad ${part})
endforeach()
list(LENGTH vv_quad vv_count)
while(vv_count LESS 4)
    list(APPEND vv_quad 0)
    list(LENGTH vv_quad vv_count)
endwhile()
list(JOIN vv_quad "." VELNOR_VERSION_QUAD)

# The class of the windows of both programs (platform/windows/gui.cpp): the
# installer waits while one is open.
set(VELNOR_WINDOW_CLASS VelnorVovaviWindow)
set(VELNOR_WINDOWS_ICON ${CMAKE_SOURCE_DIR}/assets/icon.ico)

set(vv_release VelnorVovaviRadio-${VELNOR_APP_VERSION})
set(vv_stage ${CMAKE_BINARY_DIR}/windows-package)
set(VELNOR_WINDOWS_INSTALLER ${CMAKE_BINARY_DIR}/${vv_release}-installer.exe)
set(VELNOR_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/${vv_release}-portable.zip)

# With a certificate (cmake/release_programs.cmake) makensis signs the
# installer and the uninstaller it carries as it makes them.
set(vv_makensis ${VV_MAKENSIS})
set(vv_makensis_sign)
if(VELNOR_SIGNING)
    set(vv_makensis ${CMAKE_COMMAND} -E env ${vv_sign_env} ${VV_MAKENSIS})
    set(vv_makensis_sign -DSIGN_SCRIPT=${CMAKE_SOURCE_DIR}/tools/authenticode.sh)
endif()

add_custom_command(
    OUTPUT ${VELNOR_WINDOWS_INSTALLER} ${VELNOR_WINDOWS_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${vv_stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${vv_stage}/Velnor Vovavi Radio"
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:velnor_player> $<TARGET_FILE:vv_engine>
            "${vv_stage}/Velnor Vovavi Radio"
    COMMAND ${vv_makensis} -V2 -DVERSION=${VELNOR_APP_VERSION} -DVERSION_QUAD=${VELNOR_VERSION_QUAD}
            "-DFILES=${vv_stage}/Velnor Vovavi Radio" -DOUTFILE=${VELNOR_WINDOWS_INSTALLER}
            -DICON=${VELNOR_WINDOWS_ICON} -DWINDOW_CLASS=${VELNOR_WINDOW_CLASS}
            -DBUILT_IN_SERVER=${VELNOR_CATALOGUE_SERVER} ${vv_makensis_sign}
            ${CMAKE_SOURCE_DIR}/tools/installer.nsi
    COMMAND ${CMAKE_COMMAND} -E rm -f ${VELNOR_WINDOWS_ZIP}
    COMMAND ${CMAKE_COMMAND} -E chdir ${vv_stage} ${VV_ZIP} -q -r -X ${VELNOR_WINDOWS_ZIP}
            "Velnor Vovavi Radio"
    DEPENDS velnor_player vv_engine ${CMAKE_SOURCE_DIR}/tools/installer.nsi ${VELNOR_WINDOWS_ICON}
            ${CMAKE_SOURCE_DIR}/tools/authenticode.sh
    COMMENT "Windows installer and portable archive"
    VERBATIM)
add_custom_target(windows_package ALL DEPENDS ${VELNOR_WINDOWS_INSTALLER} ${VELNOR_WINDOWS_ZIP})
