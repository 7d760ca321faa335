# Tests. Every C++ test links our code (see quirlo_link_core) and never compiles production
# sources itself. Labels: "unit" (C++ unit tests, also run under the sanitizers), "web", "server", "e2e".
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB QUIRLO_UNIT_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/unit/*.cpp")

if(QUIRLO_TESTS_ONLY)
    # Our code by part (cmake/test-core.cmake). A processor tested without its editor gets a
    # createEditor that makes none.
    add_library(quirlo_headless_editor OBJECT "${CMAKE_SOURCE_DIR}/tests/helpers/HeadlessEditor.cpp")
    target_link_libraries(quirlo_headless_editor PRIVATE quirlo_engine)

    function(quirlo_link_core target)
        target_link_libraries(${target} PRIVATE quirlo_editor quirlo_engine quirlo_recordings)
    endfunction()

    function(quirlo_link_engine target)
        target_link_libraries(${target} PRIVATE quirlo_headless_editor quirlo_engine)
    endfunction()

    # The editor's own tests open the web view's helper program and draw with the product's
    # framework; they run in the product's build only.
    list(FILTER QUIRLO_UNIT_TEST_SOURCES EXCLUDE REGEX "/(QuirloEditorTest|EditorScreenshotTest)\\.cpp$")
else()
    # Gives a test or benchmark target our code, the framework modules compiled into it and the headers
    # and definitions it was built with (JUCE exports the definitions, the include paths are re-exported here).
    function(quirlo_link_core target)
        target_link_libraries(${target} PRIVATE quirlo_core)
        target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Quirlo,INCLUDE_DIRECTORIES>)
    endfunction()

    # The processor with everything it ships: here that is all of our code.
    function(quirlo_link_engine target)
        quirlo_link_core(${target})
    endfunction()
endif()

add_executable(quirlo_tests
    ${QUIRLO_UNIT_TEST_SOURCES}
    "${CMAKE_SOURCE_DIR}/tests/helpers/JuceTestMain.cpp")
quirlo_link_core(quirlo_tests)
target_link_libraries(quirlo_tests PRIVATE quirlo_resources GTest::gtest)
target_include_directories(quirlo_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests")
quirlo_precompile_framework(quirlo_tests <gtest/gtest.h>)

# Discovery at test time: listing the tests then needs no display and no framework start-up.
# A hung test fails after its timeout instead of holding the whole run.
gtest_discover_tests(quirlo_tests
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS unit TIMEOUT 180)

if(QUIRLO_TESTS_ONLY)
    return()
endif()

# The standalone application end to end: its own Xvfb, a fresh home, closed by its close button.
add_executable(quirlo_e2e_tests
    "${CMAKE_SOURCE_DIR}/tests/e2e/StandaloneSessionTest.cpp"
    "${CMAKE_SOURCE_DIR}/tests/helpers/JuceTestMain.cpp")
quirlo_link_core(quirlo_e2e_tests)
target_link_libraries(quirlo_e2e_tests PRIVATE quirlo_resources GTest::gtest)
target_compile_definitions(quirlo_e2e_tests PRIVATE QUIRLO_STANDALONE_PATH="$<TARGET_FILE:Quirlo_Standalone>")
add_dependencies(quirlo_e2e_tests Quirlo_Standalone)
gtest_discover_tests(quirlo_e2e_tests
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS e2e TIMEOUT 300)
