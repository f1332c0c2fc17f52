# The player's update step, with the built updater (target velnorupd in
# updater/) taken into its data byte for byte: the updater links first.
set(updater_image ${CMAKE_BINARY_DIR}/${VELNOR_UPDATER_NAME})
add_library(vv_update_check STATIC update_check.cpp updater_image.cpp)
target_link_libraries(vv_update_check PUBLIC
    vv_update vv_gui vv_messages vv_http vv_files vv_process vv_text)
target_compile_definitions(vv_update_check PRIVATE VV_UPDATER_IMAGE_PATH="${updater_image}")
set_source_files_properties(updater_image.cpp PROPERTIES OBJECT_DEPENDS ${updater_image})
add_dependencies(vv_update_check velnorupd)
