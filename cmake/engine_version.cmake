# The engine library's version (FMOD_Engine_GetVersion in
# engine/vovavi_engine.h): the release's major, minor and patch as
# (major << 16) | (minor << 8) | patch, so "1.08.3" is 0x010803. The engine
# is released with the player, so its version is the player's: the player
# carries the engine of its own release and puts it in place of an older
# one beside it (audio/engine_carry.cpp).
#
#   vv_engine_version_number(TEXT VARIABLE)  the number of a version text
#   vv_engine_states_version(target TEXT)    makes the library state that
#       version in its file and return it from its version call: an ELF note
#       on Linux, the version resource on Windows
function(vv_engine_version_number text variable)
    string(REGEX MATCHALL "[0-9]+" parts "${text}")
    list(APPEND parts 0 0 0)
    list(GET parts 0 major)
    list(GET parts 1 minor)
    list(GET parts 2 patch)
    if(minor GREATER 255 OR patch GREATER 255 OR major GREATER 65535)
        message(FATAL_ERROR "version ${text}: minor and patch must stay below 256")
    endif()
    math(EXPR number "(${major} << 16) | (${minor} << 8) | ${patch}")
    set(${variable} ${number} PARENT_SCOPE)
endfunction()

vv_engine_version_number("${VELNOR_APP_VERSION}" VELNOR_ENGINE_VERSION)
# The version resource of the Windows library is compiled by windres.
if(WIN32)
    enable_language(RC)
endif()

function(vv_engine_states_version target text)
    vv_engine_version_number("${text}" number)
    target_compile_definitions(${target} PRIVATE VV_ENGINE_VERSION=${number})
    if(WIN32)
        math(EXPR major "${number} >> 16")
        math(EXPR minor "(${number} >> 8) & 255")
        math(EXPR patch "${number} & 255")
        set(VV_ENGINE_RC_VERSION "${major},${minor},${patch},0")
        set(VV_ENGINE_RC_TEXT "${text}")
        set(VV_ENGINE_RC_DESCRIPTION "Velnor Vovavi Radio audio engine")
        set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
        configure_file(${CMAKE_SOURCE_DIR}/engine/windows/version.rc.in ${rc} @ONLY)
        target_sources(${target} PRIVATE ${rc})
    else()
        target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/engine/linux/version_note.cpp)
    endif()
endfunction()
