# Installing the player, in one of two ways:
#
# For the current user (cmake --install, tools/install.sh): one program
# folder, PREFIX/share/velnor-radio, that holds the player and its engine
# library and is the player's working folder (its settings file is written
# there, and an update swaps the player there); the launcher PREFIX/bin/
# velnor-radio; the menu entry, the icon and the software-centre listing under
# PREFIX/share. The prefix is ~/.local unless another is given. The
# uninstall target removes what the install put there, never the settings
# file.
#
# As a Debian package (cpack -G DEB, tools/make-deb.sh): the player and its
# engine in /opt/velnor-radio, which the user cannot write, so its launcher
# runs the player in the user's data folder; the menu entry, the icon and the
# listing in /usr/share, the launcher also as /usr/bin/velnor-radio. Build
# it with VELNOR_PACKAGED on: the package manager updates the player.
if(NOT TARGET velnor_player OR NOT TARGET vv_engine)
    return()
endif()

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
    set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "install prefix" FORCE)
endif()

set(vv_templates ${CMAKE_SOURCE_DIR}/assets/desktop)  # launchers, menu entry, listing
set(vv_gen ${CMAKE_BINARY_DIR}/desktop)
set(VV_PROGRAM_DIR share/velnor-radio)  # the user install's program folder, under the prefix
set(VV_BIN_TO_PROGRAM ../${VV_PROGRAM_DIR})
set(VV_PACKAGE_FOLDER /opt/velnor-radio)
set(VELNOR_ICON_SIZE 64x64)             # assets/icon.png
set(vv_read_only OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The user launcher as it is without a catalogue server of its own; the
# install writes it again with one (install-finish.cmake).
set(VV_LAUNCH_CATALOGUE "")
configure_file(${vv_templates}/launch-user.sh.in ${vv_gen}/user/velnor-radio @ONLY)
configure_file(${vv_templates}/launch-packaged.sh.in ${vv_gen}/package/velnor-radio @ONLY)
configure_file(${vv_templates}/velnor-radio.metainfo.xml.in ${vv_gen}/${VELNOR_APP_ID}.metainfo.xml @ONLY)
set(VV_EXEC ${VV_PACKAGE_FOLDER}/velnor-radio)
configure_file(${vv_templates}/velnor-radio.desktop.in ${vv_gen}/package/${VELNOR_APP_ID}.desktop @ONLY)
file(CREATE_LINK ${VV_PACKAGE_FOLDER}/velnor-radio ${vv_gen}/package/velnor-radio-link SYMBOLIC)

# For the current user (the default component)
install(TARGETS velnor_player RUNTIME DESTINATION ${VV_PROGRAM_DIR} COMPONENT user)
install(FILES $<TARGET_FILE:vv_engine> DESTINATION ${VV_PROGRAM_DIR}
        PERMISSIONS ${vv_read_only} COMPONENT user)
install(PROGRAMS ${vv_gen}/user/velnor-radio DESTINATION bin COMPONENT user)
install(FILES ${CMAKE_SOURCE_DIR}/assets/icon.png
        DESTINATION share/icons/hicolor/${VELNOR_ICON_SIZE}/apps RENAME ${VELNOR_APP_ID}.png
        COMPONENT user)
install(FILES ${vv_gen}/${VELNOR_APP_ID}.metainfo.xml DESTINATION share/metainfo COMPONENT user)
# The menu entry names the launcher by its full path, known only when the
# install runs (cmake --install --prefix can change it); the launcher takes
# the catalogue server given to the install (VELNOR_INSTALL_CATALOGUE_SERVER
# in its environment, tools/install.sh --catalogue-server); then the list of
# what was installed, which the uninstall reads.
install(CODE "
    set(VV_TEMPLATE \"${vv_templates}/velnor-radio.desktop.in\")
    set(VV_LAUNCH_TEMPLATE \"${vv_templates}/launch-user.sh.in\")
    set(VV_BIN_TO_PROGRAM \"${VV_BIN_TO_PROGRAM}\")
    set(VELNOR_PLAYER_NAME \"${VELNOR_PLAYER_NAME}\")
    set(VELNOR_APP_ID \"${VELNOR_APP_ID}\")
    set(VV_PROGRAM_DIR \"${VV_PROGRAM_DIR}\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/install-finish.cmake\")
" COMPONENT user)

add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DPREFIX=${CMAKE_INSTALL_PREFIX} -P ${CMAKE_SOURCE_DIR}/tools/uninstall.cmake
    COMMENT "Removing what the install put under ${CMAKE_INSTALL_PREFIX}"
    VERBATIM)

# The Debian package (cpack only: left out of a plain install)
install(TARGETS velnor_player RUNTIME DESTINATION opt/velnor-radio COMPONENT package
        EXCLUDE_FROM_ALL)
install(FILES $<TARGET_FILE:vv_engine> DESTINATION opt/velnor-radio
        PERMISSIONS ${vv_read_only} COMPONENT package EXCLUDE_FROM_ALL)
install(PROGRAMS ${vv_gen}/package/velnor-radio DESTINATION opt/velnor-radio COMPONENT package
        EXCLUDE_FROM_ALL)
install(FILES ${vv_gen}/package/velnor-radio-link DESTINATION usr/bin RENAME velnor-radio
        COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${vv_gen}/package/${VELNOR_APP_ID}.desktop DESTINATION usr/share/applications
        COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/assets/icon.png
        DESTINATION usr/share/icons/hicolor/${VELNOR_ICON_SIZE}/apps RENAME ${VELNOR_APP_ID}.png
        COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${vv_gen}/${VELNOR_APP_ID}.metainfo.xml DESTINATION usr/share/metainfo
        COMPONENT package EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velnor-radio)
set(CPACK_PACKAGE_VERSION ${VELNOR_APP_VERSION})
set(CPACK_PACKAGE_CONTACT ${VELNOR_CONTACT_ADDRESS})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small desktop internet-radio player")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Velnor Vovavi Radio fetches a station catalogue at every start, offers all\n"
    "stations and your favourites in two lists, plays the chosen stream and\n"
    "shows the song on air. Media keys and the desktop's now-playing panel\n"
    "control it.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velnor Vovavi Radio <${VELNOR_CONTACT_ADDRESS}>")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_COMPONENTS_ALL package)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# <package>.deb.sha256 beside the package, as sha256sum -c reads it.
set(CPACK_PACKAGE_CHECKSUM SHA256)
# What the libraries do not name: the toolkit's display plugin, libcurl
# (loaded at run time), the media framework's plugins for HTTP, ICY, MP3,
# Ogg and the sound server, and TLS; those for AAC and HLS are recommended.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libcurl3-gnutls, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-pulseaudio, glib-networking")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-liberation2, gstreamer1.0-plugins-bad")
include(CPack)
