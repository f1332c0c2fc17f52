# The drop-down lists, the station choice, the favourites and the heart.
add_library(vv_lists STATIC lists.cpp)
# Starting a chosen station is playback's.
target_link_libraries(vv_lists PUBLIC vv_catalogue vv_settings vv_gui vv_audio vv_playback)
