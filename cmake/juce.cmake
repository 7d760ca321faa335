# The framework as Debian ships it, and the settings every target of ours shares.

# Debian's package accepts only a request for its exact version, so the minimum is checked here:
# a newer framework (from 8 on without compat/, see compat/webview.cmake) is fine too.
find_package(JUCE CONFIG REQUIRED)
if(JUCE_VERSION VERSION_LESS 7.0.5)
    message(FATAL_ERROR "Quirlo needs JUCE 7.0.5 or newer; found ${JUCE_VERSION}")
endif()

# Debian's JUCE compiles its audio formats against the system's codec libraries but its
# CMake package links none of them; without these the FLAC and Ogg Vorbis readers fail to link.
find_package(PkgConfig REQUIRED)
pkg_check_modules(DEB_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg zlib)
# Its image formats read PNG and JPEG through the system's libraries, which only the browser's
# libraries brought along; builds without the browser name them.
# Only the libraries: the framework carries the headers it compiles against itself.
pkg_check_modules(DEB_IMAGES REQUIRED libpng libjpeg)

# libsoxr converts the recordings to the device's rate (plugin/PlaybackMaths.cpp).
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    # The framework's core writes its compile date and time (__DATE__, __TIME__) into an object
    # nothing of ours reads, and ccache would otherwise compile that module anew in every build.
    find_program(ENV_PROGRAM env REQUIRED)
    # With precompiled headers (below) ccache also needs to be told that the header's definitions
    # and times are part of what it hashes, as its manual describes for them. Each precompiled
    # header is some 300 MB that every file of its target includes; the inode cache keeps ccache
    # from hashing it anew for each of them (a warm product build 34 s -> 18-22 s).
    set(QUIRLO_CCACHE_SLOPPINESS time_macros,pch_defines,include_file_mtime,include_file_ctime)
    # On a miss, ccache would run the preprocessor over the whole file only to hash it; its depend
    # mode takes the headers from the compiler's own dependency list (-MD, which every build of
    # ours passes) instead. An empty cache's sanitizer build: 479 -> 409 CPU-s; hits are as before.
    set(QUIRLO_CCACHE_SETTINGS CCACHE_SLOPPINESS=${QUIRLO_CCACHE_SLOPPINESS} CCACHE_INODECACHE=true
        CCACHE_DEPEND=true)
    set(CMAKE_C_COMPILER_LAUNCHER "${ENV_PROGRAM}" ${QUIRLO_CCACHE_SETTINGS} "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${ENV_PROGRAM}" ${QUIRLO_CCACHE_SETTINGS} "${CCACHE_PROGRAM}")
endif()

option(QUIRLO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(QUIRLO_THREAD_SANITIZER "Build with ThreadSanitizer" OFF)
option(QUIRLO_FUZZ "Build the libFuzzer targets, our code with the fuzzer's coverage feedback (needs clang)" OFF)
if(QUIRLO_SANITIZE AND QUIRLO_THREAD_SANITIZER)
    message(FATAL_ERROR "ThreadSanitizer cannot be combined with QUIRLO_SANITIZE")
endif()
if(QUIRLO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
if(QUIRLO_THREAD_SANITIZER)
    add_compile_options(-fsanitize=thread)
    add_link_options(-fsanitize=thread)
endif()
if(QUIRLO_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUIRLO_FUZZ needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
endif()

# Every build keeps only the line tables of the debug information: a crash, a sanitizer's report
# and the leak checker's suppressions need functions, files and lines, not types and variables, and
# the full information made each framework module a quarter slower to compile and three times the
# size to link. (Step through variables in a Debug build.) The sanitizer builds optimise as the
# sanitizers' own guides advise (-O1: fast enough to run, far quicker to compile than -O2 once
# every access is instrumented).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(QUIRLO_LINE_TABLES -gline-tables-only)
else()
    set(QUIRLO_LINE_TABLES -g1)
endif()
if(QUIRLO_SANITIZE OR QUIRLO_THREAD_SANITIZER)
    set(QUIRLO_OPTIMISATION -O1)
else()
    set(QUIRLO_OPTIMISATION -O2)
endif()
foreach(language C CXX)
    set(CMAKE_${language}_FLAGS_RELWITHDEBINFO "${QUIRLO_OPTIMISATION} ${QUIRLO_LINE_TABLES} -DNDEBUG")
endforeach()

# The framework's module sources are compiled inside our targets. They set options of their own
# before they include their module's header, so they never take a target's precompiled headers.
# GCC 12 reports false -Wdangling-pointer warnings inside the framework's own ListenerList, so
# the warning is switched off for exactly those files and stays on for our code.
file(GLOB QUIRLO_JUCE_MODULE_SOURCES "${JUCE_MODULES_DIR}/juce_*/juce_*.cpp" "${JUCE_MODULES_DIR}/juce_*/juce_*.mm")
set_source_files_properties(${QUIRLO_JUCE_MODULE_SOURCES} DIRECTORY "${CMAKE_SOURCE_DIR}"
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_source_files_properties(${QUIRLO_JUCE_MODULE_SOURCES} DIRECTORY "${CMAKE_SOURCE_DIR}"
        PROPERTIES COMPILE_OPTIONS "-Wno-dangling-pointer")
endif()

# quirlo_precompile_framework(target [headers...]): the framework's headers, and any further ones
# given, precompiled once for the target. They are most of the time each of our files takes to
# compile: reading them took some five of the seven seconds a file of the processor took.
function(quirlo_precompile_framework target)
    target_precompile_headers(${target} PRIVATE
        <juce_audio_processors/juce_audio_processors.h>
        <juce_audio_formats/juce_audio_formats.h>
        ${ARGN})
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        # The header's time stamp would otherwise make every cached file depend on when it was made.
        target_compile_options(${target} PRIVATE -Xclang -fno-pch-timestamp)
    endif()
endfunction()
