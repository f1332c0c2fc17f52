# The GUI layer on Qt 6 Widgets: the only target that sees Qt. With it, the
# desktop's media controls (MPRIS2 over D-Bus) and one player per folder
# (a local socket).
find_package(Qt6 REQUIRED COMPONENTS Widgets DBus Network)

add_library(vv_gui STATIC gui_qt.cpp mpris_qt.cpp single_instance_qt.cpp)
target_link_libraries(vv_gui PUBLIC Qt6::Widgets Qt6::DBus Qt6::Network)
