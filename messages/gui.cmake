# The language switch: flag buttons on the window.
add_library(vv_language_switch STATIC language_switch.cpp)
target_link_libraries(vv_language_switch PUBLIC vv_messages vv_gui vv_settings vv_shell_state)
