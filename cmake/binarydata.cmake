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

include(cmake/embedded-files.cmake)
quirlo_add_embedded_files(quirlo_resources
    NAMESPACE BinaryData
    HEADER BinaryData.h
    FILES ${QUIRLO_RESOURCE_FILES})
