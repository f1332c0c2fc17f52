# Runs at the end of the user install (install(CODE) in install.cmake), when
# the prefix is known: writes the menu entry, which names the launcher by
# its full path, the launcher again when the install was given a catalogue
# server, and the list of what the install put under the prefix.
# Set by the caller: VV_TEMPLATE, VV_LAUNCH_TEMPLATE, VV_BIN_TO_PROGRAM,
# VELNOR_PLAYER_NAME, VELNOR_APP_ID, VV_PROGRAM_DIR.
set(vv_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

# The catalogue server the launcher hands the player, unless the user's own
# environment names one: an http or https address, as the player takes it,
# that stands in single quotes in the launcher as it is.
set(vv_server "$ENV{VELNOR_INSTALL_CATALOGUE_SERVER}")
if(NOT vv_server STREQUAL "")
    if(NOT vv_server MATCHES "^[Hh][Tt][Tt][Pp][Ss]?://[^/]"
       OR vv_server MATCHES "[ \t\r\n'\"?#]")
        message(FATAL_ERROR "the catalogue server is not an http or https address: ${vv_server}")
    endif()
    string(CONCAT VV_LAUNCH_CATALOGUE
        "# The catalogue server given at install time; VELNOR_CATALOGUE_SERVER\n"
        "# in the environment still goes first.\n"
        "if [ -z \"\${VELNOR_CATALOGUE_SERVER:-}\" ]; then\n"
        "    VELNOR_CATALOGUE_SERVER='${vv_server}'\n"
        "    export VELNOR_CATALOGUE_SERVER\n"
        "fi\n")
    set(vv_launcher "${vv_root}/bin/velnor-radio")
    message(STATUS "Installing: ${vv_launcher} (catalogue server ${vv_server})")
    configure_file("${VV_LAUNCH_TEMPLATE}" "${vv_launcher}" @ONLY)
    file(CHMOD "${vv_launcher}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()

# Exec holds the path in double quotes, where " ` $ and \ take a backslash;
# the line is then read as a string, where a backslash is doubled again,
# and % is doubled for the field codes.
set(q "${CMAKE_INSTALL_PREFIX}/bin/velnor-radio")
string(REPLACE "\\" "\\\\" q "${q}")
string(REPLACE "\"" "\\\"" q "${q}")
string(REPLACE "`" "\\`" q "${q}")
string(REPLACE "$" "\\$" q "${q}")
string(REPLACE "\\" "\\\\" q "${q}")
string(REPLACE "%" "%%" q "${q}")
set(VV_EXEC "\"${q}\"")
set(entry "${vv_root}/share/applications/${VELNOR_APP_ID}.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${VV_TEMPLATE}" "${entry}" @ONLY)
set(vv_read_only OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(CHMOD "${entry}" PERMISSIONS ${vv_read_only})
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")

# The program folder is the player's working folder, where it writes the
# updater: a folder that others may write (a umask of 002 makes one) turns the
# update step off, so it is the user's alone whatever the umask.
file(CHMOD "${vv_root}/${VV_PROGRAM_DIR}" DIRECTORY_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(vv_list "${vv_root}/${VV_PROGRAM_DIR}/installed-files.txt")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${vv_list}")
list(REMOVE_DUPLICATES CMAKE_INSTALL_MANIFEST_FILES)
set(vv_text "")
foreach(vv_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    file(RELATIVE_PATH vv_rel "${vv_root}" "${vv_file}")
    string(APPEND vv_text "${vv_rel}\n")
endforeach()
message(STATUS "Installing: ${vv_list}")
file(WRITE "${vv_list}" "${vv_text}")
file(CHMOD "${vv_list}" PERMISSIONS ${vv_read_only})
