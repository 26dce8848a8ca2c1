# Helpers shared by every folder's CMakeLists.txt.

# tessaly_library(NAME [SHARED] SOURCES ... [DEPS ...])
# A library of one subsystem; its headers are included as "folder/File.h" from src/. Libraries
# that plugins link as well (platform, mediakit) are SHARED, so the program and its plugins share
# one copy of their state (the filter registry, the user store).
function(tessaly_library name)
    cmake_parse_arguments(ARG "SHARED" "" "SOURCES;DEPS" ${ARGN})
    if(ARG_SHARED)
        add_library(${name} SHARED ${ARG_SOURCES})
        set_property(GLOBAL APPEND PROPERTY TESSALY_SHARED_LIBRARIES ${name})
        if(COMMAND tessaly_version_note)
            tessaly_version_note(${name} DESCRIPTION "Tessaly library ${name}")
        endif()
    else()
        add_library(${name} STATIC ${ARG_SOURCES})
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    if(ARG_DEPS)
        target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    endif()
endfunction()

set(TESSALY_TEST_DATA_HOME ${CMAKE_BINARY_DIR}/test-data-home)
file(MAKE_DIRECTORY ${TESSALY_TEST_DATA_HOME})

# tessaly_test(NAME LABEL label SOURCES ... [DEPS ...] [GUI] [OFFSCREEN] [OWN_MAIN] [TIMEOUT s])
# One GoogleTest program per area, registered with CTest under its label. GUI programs run in
# a real X server through xvfb-run; widget-only tests may set QT_QPA_PLATFORM=offscreen instead.
function(tessaly_test name)
    cmake_parse_arguments(ARG "GUI;OFFSCREEN;OWN_MAIN" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock Threads::Threads)
    if(NOT ARG_OWN_MAIN)
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    # Test programs carry a version note like every executable we build; tests of the file
    # fingerprint read it back from their own file.
    if(COMMAND tessaly_version_note)
        tessaly_version_note(${name} DESCRIPTION "Tessaly test program ${name}")
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    if(ARG_GUI)
        add_test(NAME ${name}
            COMMAND xvfb-run -a -s "-screen 0 1600x1200x24" $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    # The per-user data folder (where the plugin loader also looks for modules) is an empty one of
    # the build tree, so modules a user installed never join the tests.
    set(env
        "TESSALY_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
        "TESSALY_BINARY_DIR=${CMAKE_BINARY_DIR}"
        "TESSALY_PLUGIN_PATH=${TESSALY_PLUGIN_DIR}"
        "TESSALY_AUDIO_OUTPUT=none"
        "TESSALY_FIXTURE_DIR=${CMAKE_BINARY_DIR}/fixtures"
        "XDG_DATA_HOME=${TESSALY_TEST_DATA_HOME}")
    if(TESSALY_SANITIZE)
        list(APPEND env
            "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0"
            "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan.supp:print_suppressions=0"
            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    endif()
    if(TESSALY_TSAN)
        list(APPEND env
            "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/tsan.supp:print_suppressions=0")
    endif()
    if(ARG_OFFSCREEN)
        list(APPEND env "QT_QPA_PLATFORM=offscreen")
    endif()
    set_tests_properties(${name} PROPERTIES
        LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${env}")
endfunction()

# tessaly_plugin(NAME SOURCES ... [DEPS ...])
# A loadable media component module, placed in lib/tessaly/plugins/ of the build tree.
function(tessaly_plugin name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} MODULE ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/plugins)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
    set_target_properties(${name} PROPERTIES
        PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${TESSALY_PLUGIN_DIR})
    set_property(GLOBAL APPEND PROPERTY TESSALY_PLUGINS ${name})
    if(COMMAND tessaly_version_note)
        tessaly_version_note(${name} DESCRIPTION "Tessaly media components: ${name}")
    endif()
endfunction()

# tessaly_needs_plugins(TARGET): TARGET runs conversions, so every component module must be built
# before it (the modules are loaded at run time, not linked).
function(tessaly_needs_plugins target)
    get_property(plugins GLOBAL PROPERTY TESSALY_PLUGINS)
    foreach(plugin ${plugins})
        add_dependencies(${target} ${plugin})
    endforeach()
endfunction()
