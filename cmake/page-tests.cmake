# The game page's tests: node's own test runner driving Debian's Chromium through playwright-core.
# They build the page themselves (into a temp dir), so they need node_modules but no native target.
find_program (QUIRLO_NODE node)

if (QUIRLO_NODE)
    add_test (NAME page
              COMMAND ${QUIRLO_NODE} --test tests/web/
              WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
    set_tests_properties (page PROPERTIES LABELS page TIMEOUT 900)
else()
    message (WARNING "node not found: the page tests are not registered")
endif()
