# The window, the event loop, the display, the sleep timer, start-up and
# shutdown (vv_player), and the player program.
set(VELNOR_SKIN_FILES
    SkinFlagES=flag_es.png SkinFlagDE=flag_de.png SkinFlagFR=flag_fr.png SkinFlagUS=flag_us.png
    SkinHeartSheet=heart_sheet.png SkinSleepSheet=sleep_sheet.png SkinTray=tray.bmp SkinIcon=icon.png)
set(skin_deps)
foreach(pair IN LISTS VELNOR_SKIN_FILES)
    string(REGEX REPLACE "^[^=]*=" "" file "${pair}")
    list(APPEND skin_deps ${CMAKE_SOURCE_DIR}/assets/${file})
endforeach()
set(skin_source ${CMAKE_BINARY_DIR}/generated/skin_data.cpp)
add_custom_command(
    OUTPUT ${skin_source}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${skin_source} -DASSETS=${CMAKE_SOURCE_DIR}/assets
            "-DNAMES=${VELNOR_SKIN_FILES}" -P ${CMAKE_SOURCE_DIR}/tools/embed-assets.cmake
    DEPENDS ${skin_deps} ${CMAKE_SOURCE_DIR}/tools/embed-assets.cmake
    COMMENT "Embedding the skin"
    VERBATIM)

add_library(vv_player STATIC
    window.cpp dispatch.cpp display.cpp sleep.cpp startup.cpp remote.cpp ${skin_source})
target_link_libraries(vv_player PUBLIC
    vv_gui vv_playback vv_lists vv_language_switch vv_settings vv_audio vv_catalogue vv_messages
    vv_files vv_process vv_text vv_shell_state)

add_executable(velnor_player main.cpp)
target_link_libraries(velnor_player PRIVATE vv_player)
set_target_properties(velnor_player PROPERTIES
    OUTPUT_NAME ${VELNOR_PLAYER_NAME}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
