# Fuzz targets for libFuzzer (clang only), in a build directory of their own:
#   tools/build.sh build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUIRLO_SANITIZE=ON -DQUIRLO_FUZZ=ON
# Our code and the framework are compiled with coverage feedback for the fuzzer; every target
# starts from its seed corpus in tests/fuzz/corpus/<target> and keeps what it finds in the build
# directory. ctest runs each for QUIRLO_FUZZ_SECONDS (label "fuzz"); tools/fuzz-long.sh for longer.
option(QUIRLO_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
set(QUIRLO_FUZZ_SECONDS 60 CACHE STRING "How long ctest runs each fuzz target")

if(QUIRLO_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "QUIRLO_FUZZ needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
    endif()

    target_compile_options(Quirlo PRIVATE -fsanitize=fuzzer-no-link)

    add_custom_target(fuzz)
    foreach(fuzzer StateBlobFuzzer GameStateFuzzer BridgePayloadFuzzer PageResourceFuzzer)
        add_executable(${fuzzer} "${CMAKE_SOURCE_DIR}/tests/fuzz/${fuzzer}.cpp")
        quirlo_link_core(${fuzzer})
        target_link_libraries(${fuzzer} PRIVATE quirlo_resources)
        target_compile_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
        target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
        add_dependencies(fuzz ${fuzzer})

        set(found "${CMAKE_BINARY_DIR}/fuzz/${fuzzer}")
        file(MAKE_DIRECTORY "${found}/corpus" "${found}/crashes")
        add_test(NAME fuzz.${fuzzer}
            COMMAND ${fuzzer} -max_total_time=${QUIRLO_FUZZ_SECONDS} -print_final_stats=1 -timeout=10
                    -artifact_prefix=${found}/crashes/ "${found}/corpus" "${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${fuzzer}")
        set_tests_properties(fuzz.${fuzzer} PROPERTIES
            LABELS fuzz
            TIMEOUT 600
            ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    endforeach()
endif()
