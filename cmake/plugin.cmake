# The product. JUCE 7's juce_add_plugin makes `Quirlo` a static library holding our code and the
# framework modules (the "shared code"); Quirlo_Standalone, Quirlo_VST3 and Quirlo_LV2 only add the
# format wrappers on top of it. That library is therefore the one place our code is compiled in
# this build: it is exported as quirlo_core, and tests and benchmarks link it instead of listing
# production sources again (see quirlo_link_core in cmake/tests.cmake). The sanitizer builds make
# no product and compile our code by part instead (cmake/test-core.cmake).
juce_add_plugin(Quirlo
    PRODUCT_NAME "Quirlo"
    COMPANY_NAME "Velmora Soft"
    COMPANY_WEBSITE "https://velmora.example.com"
    COMPANY_EMAIL "mailto:support@velmora.example.com"  # the LV2 metadata needs a URI here
    VERSION ${PROJECT_VERSION}
    PLUGIN_MANUFACTURER_CODE Velm
    PLUGIN_CODE Qrlo
    IS_SYNTH TRUE                   # a sound source without inputs: hosts put it on an instrument track
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    NEEDS_WEB_BROWSER TRUE
    NEEDS_CURL FALSE
    VST3_CATEGORIES Instrument Generator
    LV2URI "https://velmora.example.com/plugins/quirlo"
    FORMATS Standalone VST3 LV2
    COPY_PLUGIN_AFTER_BUILD FALSE)

# Our code, all of it (cmake/sources.cmake): the formats and the tests link it from here.
target_sources(Quirlo PRIVATE
    ${QUIRLO_ENGINE_SOURCES}
    ${QUIRLO_RECORDINGS_SOURCES}
    ${QUIRLO_BRIDGE_SOURCES}
    ${QUIRLO_EDITOR_SOURCES})
target_include_directories(Quirlo PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
quirlo_precompile_framework(Quirlo)

# The application class needs the standalone wrapper's definitions, so it is compiled there.
target_sources(Quirlo_Standalone PRIVATE
    standalone/QuirloStandaloneApp.cpp)

target_compile_definitions(Quirlo PRIVATE
    ${QUIRLO_FRAMEWORK_DEFINITIONS}
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_WEB_BROWSER=1
    JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1
    # Debian's framework warns and falls back to the product name unless the shared code knows the URI.
    JucePlugin_LV2URI="$<TARGET_PROPERTY:Quirlo,JUCE_LV2URI>")

target_link_libraries(Quirlo
    PRIVATE
        quirlo_resources
        juce::juce_audio_utils
        juce::juce_audio_formats
        juce::juce_gui_extra
        PkgConfig::DEB_CODECS
        PkgConfig::SOXR
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

add_library(quirlo_core ALIAS Quirlo)
set(QUIRLO_EDITOR_TARGET Quirlo)  # where cmake/editor.cmake puts its settings

if(COMMAND quirlo_complete_webview)
    quirlo_complete_webview(Quirlo)
    quirlo_add_webview_helper()
    foreach(format IN ITEMS VST3 LV2 Standalone)
        quirlo_place_webview_helper(Quirlo_${format})
    endforeach()
endif()
