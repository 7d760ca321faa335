# Fuzz targets for libFuzzer (clang only), in the sanitizer build that also runs the unit tests:
#   tools/build.sh build-sanitize -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
#       -DQUIRLO_TESTS_ONLY=ON -DQUIRLO_SANITIZE=ON -DQUIRLO_FUZZ=ON
# Our code is compiled with coverage feedback for the fuzzer (cmake/test-core.cmake);
# every target starts from its seed corpus in tests/fuzz/corpus/<target> and keeps what it finds in
# the build directory. ctest runs each for QUIRLO_FUZZ_SECONDS (label "fuzz"); tools/fuzz-long.sh
# for longer. The targets test the processor without its editor and with a stand-in sound bank of
# four short tones, so that their minute goes into inputs.
set(QUIRLO_FUZZ_SECONDS 60 CACHE STRING "How long ctest runs each fuzz target")

# The longest input each target's real source can hand over, so that the fuzzer spends no time on
# lengths the product never sees: a host's state blob holds the parameters and a game state of one
# page packet; a page packet is at most 16,000 characters of UTF-16, 48,000 bytes of UTF-8; the
# loopback server reads request targets of up to 8,192 bytes.
set(QUIRLO_FUZZ_MAX_LEN_StateBlobFuzzer 65536)
set(QUIRLO_FUZZ_MAX_LEN_GameStateFuzzer 48000)
set(QUIRLO_FUZZ_MAX_LEN_BridgePayloadFuzzer 48000)
set(QUIRLO_FUZZ_MAX_LEN_PageResourceFuzzer 8192)

# The sanitizer's bookkeeping per allocation is most of a short input's time: keeping two frames of
# where each block came from (a crash's own stack is still whole; run its saved input again with
# the defaults for the rest) and a 16 MB quarantine of freed blocks (still far more than one input
# frees) nearly doubles the inputs a minute gets.
set(QUIRLO_FUZZ_ASAN_OPTIONS "detect_leaks=1:abort_on_error=1:malloc_context_size=2:quarantine_size_mb=16")

if(QUIRLO_FUZZ)
    add_library(quirlo_standin_recordings OBJECT "${CMAKE_SOURCE_DIR}/tests/fuzz/StandInRecordings.cpp")
    target_link_libraries(quirlo_standin_recordings PRIVATE quirlo_engine)

    add_custom_target(fuzz)
    foreach(fuzzer StateBlobFuzzer GameStateFuzzer BridgePayloadFuzzer PageResourceFuzzer)
        add_executable(${fuzzer} "${CMAKE_SOURCE_DIR}/tests/fuzz/${fuzzer}.cpp")
        quirlo_link_engine(${fuzzer})
        target_link_libraries(${fuzzer} PRIVATE quirlo_standin_recordings quirlo_resources)
        target_compile_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
        target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
        add_dependencies(fuzz ${fuzzer})

        set(found "${CMAKE_BINARY_DIR}/fuzz/${fuzzer}")
        file(MAKE_DIRECTORY "${found}/corpus" "${found}/crashes")
        add_test(NAME fuzz.${fuzzer}
            COMMAND ${fuzzer} -max_total_time=${QUIRLO_FUZZ_SECONDS} -max_len=${QUIRLO_FUZZ_MAX_LEN_${fuzzer}} -print_final_stats=1 -timeout=10
                    -artifact_prefix=${found}/crashes/ "${found}/corpus" "${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${fuzzer}")
        set_tests_properties(fuzz.${fuzzer} PROPERTIES
            LABELS fuzz
            TIMEOUT 600
            ENVIRONMENT "ASAN_OPTIONS=${QUIRLO_FUZZ_ASAN_OPTIONS};UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    endforeach()
endif()
