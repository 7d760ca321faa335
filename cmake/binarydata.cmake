# Everything the plug-in carries inside its binary, reachable through BinaryData.h.
# Add files to this list; generated files (the built page) are added with their full build path.
set(QUIRLO_RESOURCE_FILES
    "${CMAKE_SOURCE_DIR}/VERSION"
    "${CMAKE_SOURCE_DIR}/resources/musik.mp3"
    "${CMAKE_SOURCE_DIR}/resources/gulp.mp3"
    "${CMAKE_SOURCE_DIR}/resources/applaus.mp3"
    "${CMAKE_SOURCE_DIR}/resources/glasbruch.mp3"
    "${CMAKE_SOURCE_DIR}/resources/velmora-badge.svg"
    "${CMAKE_SOURCE_DIR}/resources/fonts/Lato-Regular.ttf"
    "${CMAKE_SOURCE_DIR}/resources/fonts/Lato-Bold.ttf"
    "${CMAKE_SOURCE_DIR}/resources/fonts/DancingScript-Regular.otf"
    "${CMAKE_SOURCE_DIR}/resources/fonts/LiberationMono-Regular.ttf"
    "${CMAKE_SOURCE_DIR}/resources/fonts/LiberationMono-Bold.ttf"
    ${QUIRLO_PAGE_FILES})

juce_add_binary_data(quirlo_resources
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES ${QUIRLO_RESOURCE_FILES})

# The framework's step only depends on its list of names; make it rerun when a file changes.
add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_quirlo_resources/JuceLibraryCode/BinaryData1.cpp"
    APPEND DEPENDS ${QUIRLO_RESOURCE_FILES})

set_target_properties(quirlo_resources PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
