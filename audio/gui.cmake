# Playback control and the volume bar: PLAY/STOP and the bar are controls
# of the window.
add_library(vv_playback STATIC playback.cpp)
target_link_libraries(vv_playback PUBLIC
    vv_gui vv_audio vv_catalogue vv_messages vv_shell_state vv_text)
