# The game page, assembled from web/ into one document plus the 3D library beside it, and embedded
# as BinaryData::index_html and BinaryData::three_min_js (added to quirlo_resources).
find_program(QUIRLO_NODE node REQUIRED)

# Where the page's highscore client sends its requests. The default is the server that tools/run.sh
# starts on this machine; a release build points it at the public endpoint (-DQUIRLO_HIGHSCORE_API=...).
set(QUIRLO_HIGHSCORE_API "http://127.0.0.1:8790/quirlo/highscore.php"
    CACHE STRING "Highscore address the game page is built with")
message(STATUS "Game page: highscore address ${QUIRLO_HIGHSCORE_API}")

set(QUIRLO_PAGE_DIR "${CMAKE_BINARY_DIR}/web")
set(QUIRLO_PAGE_FILES "${QUIRLO_PAGE_DIR}/index.html" "${QUIRLO_PAGE_DIR}/three.min.js")
set(QUIRLO_PAGE_BUILD "${CMAKE_COMMAND}" -E env "QUIRLO_HIGHSCORE_API=${QUIRLO_HIGHSCORE_API}"
    "${QUIRLO_NODE}" tools/build-page.mjs "${QUIRLO_PAGE_DIR}")

# Rewritten only when a setting changes, so that a changed setting, and only that, rebuilds the page.
set(QUIRLO_PAGE_SETTINGS_STAMP "${CMAKE_BINARY_DIR}/page-settings.txt")
file(CONFIGURE OUTPUT "${QUIRLO_PAGE_SETTINGS_STAMP}" CONTENT "HIGHSCORE_API=${QUIRLO_HIGHSCORE_API}\n")

file(GLOB_RECURSE QUIRLO_PAGE_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/web/*")

add_custom_command(OUTPUT ${QUIRLO_PAGE_FILES}
    COMMAND ${QUIRLO_PAGE_BUILD}
    DEPENDS ${QUIRLO_PAGE_SOURCES} "${QUIRLO_PAGE_SETTINGS_STAMP}"
        "${CMAKE_SOURCE_DIR}/tools/build-page.mjs" "${CMAKE_SOURCE_DIR}/package-lock.json"
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
    COMMENT "Assembling the game page (highscore address ${QUIRLO_HIGHSCORE_API})"
    VERBATIM)
