# Benchmarks: figures to read, never part of the tests' pass or fail.
#   cmake --build build --target bench
add_executable(quirlo_bench_audio EXCLUDE_FROM_ALL "${CMAKE_SOURCE_DIR}/bench/AudioBench.cpp")
quirlo_link_core(quirlo_bench_audio)
target_link_libraries(quirlo_bench_audio PRIVATE quirlo_resources)

if(NOT TARGET bench)
    add_custom_target(bench)
endif()
add_custom_target(bench_audio
    COMMAND quirlo_bench_audio "${CMAKE_SOURCE_DIR}/resources"
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
    USES_TERMINAL)
add_dependencies(bench bench_audio)
