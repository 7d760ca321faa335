# Real plug-in hosts. quirlo_plugin_host is our own host on the framework's plug-in hosting: it
# loads the built VST3 and LV2 bundles from disk, so it does not link quirlo_core. Debian's jalv
# and the LV2 tools check the LV2 bundle as other hosts will read it. Label: "hosts".
find_package(X11 REQUIRED)

# The helper program that shows the page, where the web view runs in one (JUCE 7, compat/);
# newer frameworks run the browser without it, and the host then looks for none.
if(TARGET quirlo_webview_helper)
    set(QUIRLO_HOST_WEBVIEW_HELPER "QUIRLO_WEBVIEW_HELPER=\"$<TARGET_FILE_NAME:quirlo_webview_helper>\"")
endif()
# quirlo_add_host_program(target sources...): a program of ours on the framework's plug-in hosting
# that loads the built VST3 and LV2 bundles (their paths and the LV2's URI compiled in).
function(quirlo_add_host_program target)
    juce_add_console_app(${target} PRODUCT_NAME "Quirlo Plug-in Host")
    target_sources(${target} PRIVATE ${ARGN})
    target_compile_definitions(${target} PRIVATE
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        QUIRLO_VST3_BINARY="$<TARGET_FILE:Quirlo_VST3>"
        QUIRLO_LV2_DIRECTORY="$<TARGET_FILE_DIR:Quirlo_LV2>/.."
        QUIRLO_LV2_URI="$<TARGET_PROPERTY:Quirlo,JUCE_LV2URI>")
    target_link_libraries(${target} PRIVATE
        juce::juce_audio_processors
        juce::juce_gui_basics
        juce::juce_recommended_config_flags
        X11::X11)
    add_dependencies(${target} Quirlo_VST3 Quirlo_LV2)
endfunction()

quirlo_add_host_program(quirlo_plugin_host
    "${CMAKE_SOURCE_DIR}/tests/hosts/PluginHostTest.cpp"
    "${CMAKE_SOURCE_DIR}/tests/hosts/DesktopSession.cpp"
    "${CMAKE_SOURCE_DIR}/tests/helpers/JuceTestMain.cpp")
target_compile_definitions(quirlo_plugin_host PRIVATE ${QUIRLO_HOST_WEBVIEW_HELPER})
# The test host compiles its own copy of the framework (with the plug-in hosting the product leaves
# out) unoptimised: it only loads, drives and waits for the plug-ins, whose code is optimised in
# their own binaries, and the copy compiles in half the time. (The benchmark host below measures,
# and stays optimised.)
target_compile_options(quirlo_plugin_host PRIVATE -O0)
target_link_libraries(quirlo_plugin_host PRIVATE GTest::gtest)

# The host carries LeakSanitizer's runtime in the ordinary build, so that every host test also
# checks at exit that nothing the plug-in or its wrapper allocated was left behind, without a
# sanitizer build of the framework's hosting and the plug-in formats. The sanitizer builds bring
# their own runtime. This build keeps no frame pointers, so the leak reports unwind the slow way:
# the suppressions match whole stacks.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT QUIRLO_SANITIZE AND NOT QUIRLO_THREAD_SANITIZER)
    target_link_options(quirlo_plugin_host PRIVATE -fsanitize=leak)
endif()

# Each host test runs under a display of its own and a fresh home, which keeps installed copies
# of the plug-in out of the host's default search paths.
set_target_properties(quirlo_plugin_host PROPERTIES
    CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/tests/hosts/isolated.sh")
gtest_discover_tests(quirlo_plugin_host
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS hosts TIMEOUT 300
        ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/hosts/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0"
    TEST_PREFIX "host.")

add_test(NAME host.jalv
    COMMAND "${CMAKE_SOURCE_DIR}/tests/hosts/jalv-jack.sh" "$<TARGET_FILE_DIR:Quirlo_LV2>/.."
            "$<TARGET_PROPERTY:Quirlo,JUCE_LV2URI>")
add_test(NAME host.lv2_metadata
    COMMAND "${CMAKE_SOURCE_DIR}/tests/hosts/lv2-metadata.sh" "$<TARGET_FILE_DIR:Quirlo_LV2>"
            "$<TARGET_PROPERTY:Quirlo,JUCE_LV2URI>")
set_tests_properties(host.jalv host.lv2_metadata PROPERTIES LABELS hosts TIMEOUT 120)

# Ardour, the workstation Linux users run: sessions with the plug-in as LV2 and VST3, saved,
# reopened and exported by its headless Lua session tool.
add_test(NAME host.ardour
    COMMAND "${CMAKE_SOURCE_DIR}/tests/hosts/isolated.sh" "${CMAKE_SOURCE_DIR}/tests/hosts/ardour-session.sh"
            "$<TARGET_FILE_DIR:Quirlo_LV2>" "$<TARGET_FILE_DIR:Quirlo_VST3>/../..")
set_tests_properties(host.ardour PROPERTIES LABELS hosts TIMEOUT 900)

# The bench of what each further open editor costs in this host (bench/editors.sh); a figure to
# read, never part of the tests.
quirlo_add_host_program(quirlo_bench_editors
    "${CMAKE_SOURCE_DIR}/bench/EditorsBench.cpp"
    "${CMAKE_SOURCE_DIR}/tests/hosts/DesktopSession.cpp")
set_target_properties(quirlo_bench_editors PROPERTIES EXCLUDE_FROM_ALL TRUE)
