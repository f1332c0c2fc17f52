# System libraries that the programs would import by name. The loader
# resolves those before the program runs and looks for them in the
# program's folder first, where anyone who may write that folder could put a
# library of the name; delay-loaded, each is loaded at its first call
# instead, after the program's start has kept the search to the system
# folder (RestrictLibrarySearch, platform/process.h). The .def beside lists
# the functions the programs call: a call of another one fails the link
# until it is added there.
#   vv_delay_loaded(name dll): the imported library vv_delay_<name>, made
#   from cmake/windows/<name>.def for <dll>.
function(vv_delay_loaded name dll)
    set(def ${CMAKE_SOURCE_DIR}/cmake/windows/${name}.def)
    set(library ${CMAKE_BINARY_DIR}/delay-load/lib${name}_delay.a)
    add_custom_command(OUTPUT ${library}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/delay-load
        COMMAND ${CMAKE_DLLTOOL} --input-def ${def} --dllname ${dll} --output-delaylib ${library}
        DEPENDS ${def}
        COMMENT "Delay-import library for ${dll}")
    add_custom_target(vv_delay_${name}_library DEPENDS ${library})
    add_library(vv_delay_${name} STATIC IMPORTED GLOBAL)
    set_target_properties(vv_delay_${name} PROPERTIES IMPORTED_LOCATION ${library})
    add_dependencies(vv_delay_${name} vv_delay_${name}_library)
endfunction()
