# The sanitizer builds (QUIRLO_TESTS_ONLY): our code by part, over the framework modules it uses and
# nothing that only the product needs (audio devices, plug-in formats, the browser, helper
# programs). The framework is compiled once, into quirlo_framework; each part of our code is a
# library of its own, so that a test links only what it tests:
#   quirlo_engine      the processor and its sound, state and page bridge
#   quirlo_recordings  the recordings the product ships
#   quirlo_editor      the editor and its web view, with the processor's createEditor: an object
#                      library, so that its objects always join the link (the engine refers to
#                      createEditor, which builds without an editor take from elsewhere)
# juce_audio_processors brings juce_gui_extra along as its own dependency; it is compiled without
# the browser, so neither GTK nor WebKit takes part.
add_library(quirlo_framework STATIC)
target_link_libraries(quirlo_framework
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_formats
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::DEB_CODECS
        ${DEB_IMAGES_LINK_LIBRARIES})
target_compile_definitions(quirlo_framework
    PUBLIC
        ${QUIRLO_FRAMEWORK_DEFINITIONS}
        JUCE_WEB_BROWSER=0
    INTERFACE
        $<TARGET_PROPERTY:quirlo_framework,COMPILE_DEFINITIONS>)
target_include_directories(quirlo_framework INTERFACE $<TARGET_PROPERTY:quirlo_framework,INCLUDE_DIRECTORIES>)
set_target_properties(quirlo_framework PROPERTIES POSITION_INDEPENDENT_CODE TRUE)

# quirlo_add_part(name STATIC|OBJECT sources... ): one part of our code over the framework.
# With the fuzz targets, our code gives the fuzzer its coverage feedback; the framework does not:
# its string pool and XML writer, traced at every comparison, took most of each input's time and
# most of the framework's compile time, and the fuzzers look for faults in our handling of the
# inputs, with the framework still under ASan and UBSan.
function(quirlo_add_part name kind)
    add_library(${name} ${kind} ${ARGN})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC quirlo_framework PRIVATE juce::juce_recommended_warning_flags)
    if(QUIRLO_FUZZ)
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
endfunction()

quirlo_add_part(quirlo_engine STATIC ${QUIRLO_ENGINE_SOURCES} ${QUIRLO_BRIDGE_SOURCES})
quirlo_precompile_framework(quirlo_engine)
target_link_libraries(quirlo_engine PRIVATE quirlo_resources PkgConfig::SOXR)

quirlo_add_part(quirlo_recordings STATIC ${QUIRLO_RECORDINGS_SOURCES})
target_link_libraries(quirlo_recordings PRIVATE quirlo_resources)

quirlo_add_part(quirlo_editor OBJECT ${QUIRLO_EDITOR_SOURCES})
quirlo_precompile_framework(quirlo_editor)
target_link_libraries(quirlo_editor PUBLIC quirlo_engine PRIVATE quirlo_resources)
target_compile_definitions(quirlo_editor PRIVATE JucePlugin_VersionString="${PROJECT_VERSION}")
if(COMMAND quirlo_complete_webview)
    quirlo_complete_webview(quirlo_editor)
endif()

# The editor target that cmake/editor.cmake gives its settings to.
set(QUIRLO_EDITOR_TARGET quirlo_editor)
