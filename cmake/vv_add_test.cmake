# vv_add_test(NAME SOURCES files... [LIBRARIES targets...] [DEPENDS targets...]
#             [DEFINITIONS defs...] [LABELS labels...] [TIMEOUT seconds]
#             [LOCK resource] [ENVIRONMENT VAR=value] [DISCOVERY_TIMEOUT seconds]
#             [BENCHMARK] [DISPLAY])
#
# One test program: the executable, what it links, the targets it runs or
# loads (DEPENDS, built first), the paths it is told at compile time
# (DEFINITIONS), and its GoogleTest cases found and handed to ctest with
# their labels, time limit, resource lock and environment. BENCHMARK makes
# the program alone: benchmarks are run by hand or by tools/, never by ctest.
# DISPLAY: the program opens windows; under wine it runs on the virtual X
# display of the build's window tests (tools/wine-run-display.sh), one such
# test at a time.
#
# In the Windows build the cases are found when ctest starts (PRE_TEST):
# listing them runs the program under wine, whose prefix is made on first
# use, not while building.
#
# A Linux end-to-end test of the Windows programs is a Linux program with
# the label "wine" and ${vv_windows_definitions} among its DEFINITIONS: it
# finds the Windows build in WINDOWS_BUILD_DIR (empty: skip, saying why) and
# runs a program there with WINE_RUN (tools/wine-run.sh BUILD PROGRAM...).
set(vv_windows_definitions WINDOWS_BUILD_DIR="${VELNOR_WINDOWS_BUILD_DIR}"
                           WINE_RUN="${CMAKE_SOURCE_DIR}/tools/wine-run.sh")

# Built files named to a test at compile time: a full Windows name in the
# Windows build, where the tests run under wine and its drive Z: is the
# host's root (the library layer loads by full name only).
if(CMAKE_CROSSCOMPILING)
    set(vv_built_file_drive "Z:")
else()
    set(vv_built_file_drive "")
endif()

function(vv_add_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "BENCHMARK;DISPLAY" "TIMEOUT;LOCK;DISCOVERY_TIMEOUT"
                          "SOURCES;LIBRARIES;DEPENDS;DEFINITIONS;LABELS;ENVIRONMENT")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "vv_add_test(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
    endif()
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
    if(arg_DEPENDS)
        add_dependencies(${name} ${arg_DEPENDS})
    endif()
    if(arg_DEFINITIONS)
        target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
    endif()
    if(arg_BENCHMARK)
        return()
    endif()
    if(arg_DISPLAY AND CMAKE_CROSSCOMPILING)
        # Before the discovery below, which takes the program's emulator.
        set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
            "${CMAKE_SOURCE_DIR}/tools/wine-run-display.sh;${CMAKE_BINARY_DIR}")
        set(arg_LOCK wine-display)
    endif()

    set(properties)
    # gtest_discover_tests writes each list element as a value of its own,
    # and no escape survives it: a second label or variable would silently
    # become a property name. The labels are set after the discovery instead
    # (below).
    list(LENGTH arg_ENVIRONMENT environment_count)
    if(environment_count GREATER 1)
        message(FATAL_ERROR "vv_add_test(${name}): one ENVIRONMENT entry at most "
                            "(set further variables inside the test)")
    endif()
    if(arg_TIMEOUT)
        list(APPEND properties TIMEOUT ${arg_TIMEOUT})
    endif()
    if(arg_LOCK)
        list(APPEND properties RESOURCE_LOCK ${arg_LOCK})
    endif()
    if(arg_ENVIRONMENT)
        list(APPEND properties ENVIRONMENT ${arg_ENVIRONMENT})
    endif()
    if(CMAKE_CROSSCOMPILING)
        # After the wine prefix and its server are up (tests/CMakeLists.txt):
        # a cold start of wine's services on a busy machine can take a minute,
        # which must not count against one test's limit.
        list(APPEND properties FIXTURES_REQUIRED wine)
    endif()
    set(discovery_timeout 60)
    if(arg_DISCOVERY_TIMEOUT)
        set(discovery_timeout ${arg_DISCOVERY_TIMEOUT})
    endif()
    set(mode POST_BUILD)
    if(CMAKE_CROSSCOMPILING)
        set(mode PRE_TEST)
        # The first listing may have to make the wine prefix (15 s, more on
        # a busy machine).
        if(discovery_timeout LESS 300)
            set(discovery_timeout 300)
        endif()
    endif()
    if(properties)
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT ${discovery_timeout} DISCOVERY_MODE ${mode}
                             PROPERTIES ${properties})
    else()
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT ${discovery_timeout} DISCOVERY_MODE ${mode})
    endif()
    if(arg_LABELS)
        # Read by ctest after the discovered tests, whose names it lists in
        # ${name}_TESTS.
        set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
        file(WRITE "${labels_file}"
             "if(${name}_TESTS)\n"
             "    set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${arg_LABELS}\")\n"
             "endif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
    endif()
endfunction()
