# The thread-safety stress test: audio, message and host-state threads on one processor at once.
# It runs in every build (label "threads"); tools/test.sh also builds it with ThreadSanitizer:
#   QUIRLO_BUILD_TARGETS=quirlo_thread_tests tools/build.sh build-tsan -DQUIRLO_TESTS_ONLY=ON -DQUIRLO_THREAD_SANITIZER=ON
# where our code and the framework are instrumented too, so that a data race between them is reported.
# There it tests the processor without its editor, as it never opens one.
add_executable(quirlo_thread_tests
    "${CMAKE_SOURCE_DIR}/tests/threads/ThreadStressTest.cpp"
    "${CMAKE_SOURCE_DIR}/tests/helpers/JuceTestMain.cpp")
quirlo_link_engine(quirlo_thread_tests)
target_link_libraries(quirlo_thread_tests PRIVATE $<TARGET_NAME_IF_EXISTS:quirlo_recordings> quirlo_resources GTest::gtest)

gtest_discover_tests(quirlo_thread_tests
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS threads TIMEOUT 300
               ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
