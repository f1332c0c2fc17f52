# What the programs and the engine library go through right after they are
# linked, before anything takes them in (the player carries the updater and
# the engine, the installer and the archive carry the player):
#
# 1. The debug data moves into a file of its own beside the build's file,
#    "<file>.debug" (objcopy --only-keep-debug, as Debian's -dbgsym packages
#    are made), the file is stripped and names that debug file in a
#    .gnu_debuglink section, where gdb and the crash tools find it: the files
#    people download stay small, and a crash can still be read. On by default
#    in the optimised builds (Release, RelWithDebInfo, MinSizeRel).
# 2. On Windows, an Authenticode signature (tools/authenticode.sh) when a
#    certificate is given: VELNOR_SIGN_CERT (PEM, with VELNOR_SIGN_KEY, or
#    PKCS#12), VELNOR_SIGN_PASSWORD_FILE, VELNOR_TIMESTAMP_URL. A build with
#    the tests and no certificate signs with a throw-away one made in its
#    build folder (test-signing/), which the tests verify against.
#
#   vv_release_program(target)
set(vv_optimised_build OFF)
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" AND NOT ENABLE_ASAN
   AND NOT VELNOR_FUZZ)
    set(vv_optimised_build ON)
endif()
option(VELNOR_SPLIT_DEBUG "strip the programs and the engine, keeping their debug data in <file>.debug"
       ${vv_optimised_build})

set(VELNOR_SIGN_CERT "" CACHE FILEPATH
    "Windows: the Authenticode certificate (PEM with VELNOR_SIGN_KEY, or PKCS#12); empty: unsigned")
set(VELNOR_SIGN_KEY "" CACHE FILEPATH "Windows: the PEM key of VELNOR_SIGN_CERT")
set(VELNOR_SIGN_PASSWORD_FILE "" CACHE FILEPATH
    "Windows: a file holding the signing key's password")
set(VELNOR_TIMESTAMP_URL "" CACHE STRING
    "Windows: an RFC 3161 time-stamp server for the signatures; empty: none")

set(VELNOR_SIGNING OFF)
set(VELNOR_TEST_SIGNING_DIR ${CMAKE_BINARY_DIR}/test-signing)
set(VELNOR_TEST_SIGNING_BUILT_IN OFF)
if(WIN32)
    set(vv_sign_cert "${VELNOR_SIGN_CERT}")
    set(vv_sign_key "${VELNOR_SIGN_KEY}")
    set(vv_sign_password "${VELNOR_SIGN_PASSWORD_FILE}")
    if(vv_sign_cert STREQUAL "" AND VELNOR_TESTS)
        if(NOT EXISTS ${VELNOR_TEST_SIGNING_DIR}/signer.p12)
            execute_process(
                COMMAND bash ${CMAKE_SOURCE_DIR}/tools/authenticode.sh testcert
                        ${VELNOR_TEST_SIGNING_DIR}
                RESULT_VARIABLE made ERROR_VARIABLE why OUTPUT_QUIET)
            if(NOT made EQUAL 0)
                message(FATAL_ERROR "could not make the test signing certificate: ${why}")
            endif()
        endif()
        set(vv_sign_cert ${VELNOR_TEST_SIGNING_DIR}/signer.p12)
        set(vv_sign_key "")
        set(vv_sign_password ${VELNOR_TEST_SIGNING_DIR}/password.txt)
        set(VELNOR_TEST_SIGNING_BUILT_IN ON)
    endif()
    if(NOT vv_sign_cert STREQUAL "")
        set(vv_sign_env
            VELNOR_SIGN_CERT=${vv_sign_cert} VELNOR_SIGN_KEY=${vv_sign_key}
            VELNOR_SIGN_PASSWORD_FILE=${vv_sign_password} VELNOR_TIMESTAMP_URL=${VELNOR_TIMESTAMP_URL})
        # A certificate that can't be used fails here, not halfway through a build.
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env ${vv_sign_env}
                    bash ${CMAKE_SOURCE_DIR}/tools/authenticode.sh check
            RESULT_VARIABLE usable ERROR_VARIABLE why)
        if(NOT usable EQUAL 0)
            message(FATAL_ERROR "${why}")
        endif()
        set(VELNOR_SIGNING ON)
        # Signs the files named after it, in place.
        set(VELNOR_SIGN_COMMAND ${CMAKE_COMMAND} -E env ${vv_sign_env}
                                bash ${CMAKE_SOURCE_DIR}/tools/authenticode.sh sign)
        if(VELNOR_TEST_SIGNING_BUILT_IN)
            message(STATUS "Authenticode: a throw-away test certificate (${VELNOR_TEST_SIGNING_DIR})")
        else()
            message(STATUS "Authenticode: signing with ${vv_sign_cert}")
        endif()
    else()
        message(STATUS "Authenticode: no certificate (VELNOR_SIGN_CERT): the Windows files are unsigned")
    endif()
endif()

function(vv_release_program target)
    set(file $<TARGET_FILE:${target}>)
    if(VELNOR_SPLIT_DEBUG)
        get_target_property(type ${target} TYPE)
        # A library keeps the symbols others link or load it by.
        if(type STREQUAL "SHARED_LIBRARY")
            set(strip --strip-unneeded)
        else()
            set(strip --strip-all)
        endif()
        # ELF debug data shrinks well; the PE tools keep it as it is.
        set(compress)
        if(NOT WIN32)
            set(compress --compress-debug-sections)
        endif()
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${compress} ${file} ${file}.debug
            COMMAND ${CMAKE_STRIP} ${strip} ${file}
            COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${file}.debug ${file}
            VERBATIM)
    endif()
    if(VELNOR_SIGNING)
        add_custom_command(TARGET ${target} POST_BUILD COMMAND ${VELNOR_SIGN_COMMAND} ${file}
                           VERBATIM)
    endif()
endfunction()
