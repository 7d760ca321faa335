# The editor in real hosts' own windows, under a window manager: Ardour 7's GUI with the VST3 and the
# LV2, and jalv.gtk3 with the LV2 (tests/hosts/desktop-hosts.sh). Label: "hosts".
add_test(NAME host.desktop_windows
    COMMAND "${CMAKE_SOURCE_DIR}/tests/hosts/desktop-hosts.sh" "$<TARGET_FILE_DIR:Quirlo_LV2>"
            "$<TARGET_FILE_DIR:Quirlo_VST3>/../.." "$<TARGET_PROPERTY:Quirlo,JUCE_LV2URI>")
# About two and a half minutes, the longest after the page's suite: started second, so that it runs
# beside that suite instead of alone at the end of the run (COST orders the tests ctest has no
# timings for, as in a fresh clone).
set_tests_properties(host.desktop_windows PROPERTIES LABELS hosts TIMEOUT 900 COST 150)
