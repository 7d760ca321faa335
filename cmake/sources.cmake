# Our code, by the part of the product it belongs to. The plug-in's shared code compiles all of it;
# the sanitizer builds (cmake/test-core.cmake) compile each part into a library of its own, over
# only the framework modules it needs, so that a test links only the parts it tests.

# The processor and its sound: parameters, sound bank and playback, the state blob and game mirror.
set(QUIRLO_ENGINE_SOURCES
    plugin/DeviceSoundCache.cpp
    plugin/DeviceSounds.cpp
    plugin/ParameterTexts.cpp
    plugin/PlaybackMaths.cpp
    plugin/QuirloProcessor.cpp
    plugin/QuirloProcessorPlayback.cpp
    plugin/QuirloProcessorState.cpp
    plugin/SoundBank.cpp
    common/TextNesting.cpp)

# The recordings the product ships (the fuzz targets bring a tiny stand-in set instead).
set(QUIRLO_RECORDINGS_SOURCES
    plugin/SoundBankRecordings.cpp)

# The texts that cross between page and processor: the page's resources and its events.
# (compat/webview.cmake adds the bridge protocol where the framework lacks it.)
set(QUIRLO_BRIDGE_SOURCES
    editor/PageBridge.cpp)

# The editor window, its controls, painting and game view. (compat/webview.cmake adds the web
# view where the framework lacks it.)
set(QUIRLO_EDITOR_SOURCES
    plugin/QuirloProcessorEditor.cpp
    editor/EditorLayout.cpp
    editor/VelmoraLookAndFeel.cpp
    editor/VelmoraTypefaces.cpp
    editor/QuirloEditor.cpp
    editor/QuirloEditorGameView.cpp
    editor/KeptGameView.cpp)

# The options our code and the framework are compiled with, wherever they are compiled.
set(QUIRLO_FRAMEWORK_DEFINITIONS
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1)
