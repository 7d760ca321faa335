# The game page, assembled from web/ into one document plus the 3D library beside it, and embedded
# as BinaryData::index_html and BinaryData::three_min_js (added to quirlo_resources).
find_program(QUIRLO_NODE node REQUIRED)

set(QUIRLO_PAGE_DIR "${CMAKE_BINARY_DIR}/web")
set(QUIRLO_PAGE_FILES "${QUIRLO_PAGE_DIR}/index.html" "${QUIRLO_PAGE_DIR}/three.min.js")

file(GLOB_RECURSE QUIRLO_PAGE_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/web/*")

add_custom_command(OUTPUT ${QUIRLO_PAGE_FILES}
    COMMAND "${QUIRLO_NODE}" tools/build-page.mjs "${QUIRLO_PAGE_DIR}"
    DEPENDS ${QUIRLO_PAGE_SOURCES} "${CMAKE_SOURCE_DIR}/tools/build-page.mjs" "${CMAKE_SOURCE_DIR}/package-lock.json"
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
    COMMENT "Assembling the game page"
    VERBATIM)

# The framework's binary-data step wants its inputs to exist when the project is configured.
foreach(page_file IN LISTS QUIRLO_PAGE_FILES)
    if(NOT EXISTS "${page_file}")
        execute_process(COMMAND "${QUIRLO_NODE}" tools/build-page.mjs "${QUIRLO_PAGE_DIR}"
            WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
        break()
    endif()
endforeach()
