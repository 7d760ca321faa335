# Tests of the playback engine that need more than the shared unit-test executable.

# The audio-thread check replaces the global allocation functions and pthread_mutex_lock with
# counting ones, so it gets an executable of its own. The sanitizers replace the same functions,
# so sanitizer builds leave it out.
if(NOT QUIRLO_SANITIZE)
    add_executable(quirlo_audio_thread_tests
        "${CMAKE_SOURCE_DIR}/tests/realtime/AudioThreadTest.cpp"
        "${CMAKE_SOURCE_DIR}/tests/helpers/JuceTestMain.cpp")
    quirlo_link_core(quirlo_audio_thread_tests)
    target_link_libraries(quirlo_audio_thread_tests PRIVATE quirlo_resources GTest::gtest ${CMAKE_DL_LIBS})
    target_include_directories(quirlo_audio_thread_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests")
    gtest_discover_tests(quirlo_audio_thread_tests
        DISCOVERY_MODE PRE_TEST
        PROPERTIES LABELS unit)
endif()

# The standalone against a JACK server with the dummy driver, under a virtual display.
add_test(NAME e2e.jack_standalone
    COMMAND "${CMAKE_SOURCE_DIR}/tests/e2e/jack-standalone.sh" "$<TARGET_FILE:Quirlo_Standalone>")
set_tests_properties(e2e.jack_standalone PROPERTIES LABELS e2e TIMEOUT 240)
