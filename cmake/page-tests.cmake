# The game page's tests: node's own test runner driving Debian's Chromium through playwright-core.
# They assemble the page themselves (into a temp dir), so they need node_modules but no native target.
# QUIRLO_NODE comes from cmake/page.cmake. The timeout only guards against a hang: on a busy two-core
# machine the whole suite has taken 16 minutes.
add_test(NAME page
    COMMAND "${QUIRLO_NODE}" --test tests/web/
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}")
# The longest test by far: it goes first, so that the other tests share the second core beside it
# (tools/test.sh runs ctest -j 2).
set_tests_properties(page PROPERTIES LABELS page TIMEOUT 3600 COST 10000)
