# The GUI layer on Qt 6 Widgets: the only target that sees Qt.
find_package(Qt6 REQUIRED COMPONENTS Widgets DBus)

add_library(vv_gui STATIC gui_qt.cpp)
target_link_libraries(vv_gui PUBLIC Qt6::Widgets Qt6::DBus)
