# The game view end to end: a probe application that opens the real editor with the real embedded page
# (tests/e2e/GameViewProbe.cpp), driven under Xvfb by tests/e2e/game-view.test.mjs. The probe is also
# the benchmark of the view's page load time and script round trip (bench/game-view.sh).
add_executable(quirlo_game_view_probe "${CMAKE_SOURCE_DIR}/tests/e2e/GameViewProbe.cpp")
quirlo_link_core(quirlo_game_view_probe)
target_link_libraries(quirlo_game_view_probe PRIVATE quirlo_resources)

add_test(NAME e2e.game_view
    COMMAND "${QUIRLO_NODE}" --test "${CMAKE_SOURCE_DIR}/tests/e2e/game-view.test.mjs"
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}")
set_tests_properties(e2e.game_view PROPERTIES
    LABELS e2e
    TIMEOUT 300
    ENVIRONMENT "QUIRLO_GAME_VIEW_PROBE=$<TARGET_FILE:quirlo_game_view_probe>")

# The standalone's first seconds under Xvfb: the game view never stands white before the tent shows.
add_test(NAME e2e.first_paint
    COMMAND "${QUIRLO_NODE}" --test "${CMAKE_SOURCE_DIR}/tests/e2e/first-paint.test.mjs"
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}")
set_tests_properties(e2e.first_paint PROPERTIES
    LABELS e2e
    TIMEOUT 300
    ENVIRONMENT "QUIRLO_STANDALONE=$<TARGET_FILE:Quirlo_Standalone>")

# The probe shows the view the way the application does: through the helper program beside it.
if(COMMAND quirlo_place_webview_helper)
    quirlo_place_webview_helper(quirlo_game_view_probe)
endif()
