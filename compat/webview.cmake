# The web view with native integration on JUCE 7 (compat/WebBrowserComponent.h). The framework's own
# class is renamed wherever the framework is compiled, so that ours can take its name. From JUCE 8
# on the framework has the class itself: nothing here applies and no compat source is compiled.
# Included before the targets exist: it adds to the source lists and the framework's options of
# cmake/sources.cmake, and gives the functions that the targets are completed with.
if(JUCE_VERSION VERSION_LESS 8)
    list(APPEND QUIRLO_FRAMEWORK_DEFINITIONS WebBrowserComponent=JuceSevenWebBrowserComponent)

    list(APPEND QUIRLO_BRIDGE_SOURCES
        "${CMAKE_CURRENT_LIST_DIR}/BridgePacketSequencer.cpp"
        "${CMAKE_CURRENT_LIST_DIR}/WebBridgeProtocol.cpp")
    list(APPEND QUIRLO_EDITOR_SOURCES
        "${CMAKE_CURRENT_LIST_DIR}/LoopbackResourceServer.cpp"
        "${CMAKE_CURRENT_LIST_DIR}/WebBrowserComponent.cpp"
        "${CMAKE_CURRENT_LIST_DIR}/OutOfProcessWebView.cpp"
        "${CMAKE_CURRENT_LIST_DIR}/SharedWebViewHelper.cpp"
        "${CMAKE_CURRENT_LIST_DIR}/DelayedRelease.cpp"
        "${CMAKE_CURRENT_LIST_DIR}/ForeignWindowErrors.cpp"
        "${CMAKE_CURRENT_LIST_DIR}/HelperReaper.cpp"
        "${CMAKE_CURRENT_LIST_DIR}/WebViewCommandReader.cpp"
        "${CMAKE_CURRENT_LIST_DIR}/WebViewProcess.cpp")

    # The page's resources are served over loopback HTTP.
    find_package(PkgConfig REQUIRED)
    if(NOT TARGET PkgConfig::QUIRLO_HTTPLIB)
        pkg_check_modules(QUIRLO_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
    endif()

    # The view keeps X errors about its helper's window from reaching the host's handler, and the
    # helper asks the X server whether the editor's window is on screen.
    find_package(X11 REQUIRED)

    # What the target compiling the web view needs besides its sources.
    function(quirlo_complete_webview target)
        target_link_libraries(${target} PRIVATE PkgConfig::QUIRLO_HTTPLIB X11::X11)
        target_compile_definitions(${target} PRIVATE QUIRLO_WEBVIEW_HELPER="quirlo-webview")
    endfunction()

    # Inside a plug-in host the framework would fork the host to run the browser, and in every
    # program its reader thread polls the browser's pipe without ever sleeping, a whole core for as
    # long as the editor is open. Our helper program runs the browser in a process of its own
    # instead, one for all the views of a process, read from the message loop. It is copied beside
    # each binary that looks for it: into the plug-in bundles and beside the standalone application.
    function(quirlo_add_webview_helper)
        juce_add_console_app(quirlo_webview_helper NEEDS_CURL FALSE)
        target_sources(quirlo_webview_helper PRIVATE
            "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/WebViewHelperMain.cpp"
            "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/HelperPage.cpp"
            "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/WebViewCommandReader.cpp")
        target_compile_definitions(quirlo_webview_helper PRIVATE
            JUCE_USE_CURL=0
            JUCE_DISPLAY_SPLASH_SCREEN=0)
        if(NOT TARGET PkgConfig::QUIRLO_WEBKIT)
            pkg_check_modules(QUIRLO_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.0)
        endif()
        target_link_libraries(quirlo_webview_helper PRIVATE
            PkgConfig::QUIRLO_WEBKIT
            X11::X11
            juce::juce_core
            juce::juce_recommended_config_flags
            juce::juce_recommended_warning_flags)
        set_target_properties(quirlo_webview_helper PROPERTIES OUTPUT_NAME quirlo-webview)
    endfunction()

    # Copied when the target is linked, and again by every build of all targets, since a change of
    # the helper alone links nothing else.
    function(quirlo_place_webview_helper target)
        add_dependencies(${target} quirlo_webview_helper)
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:quirlo_webview_helper>" "$<TARGET_FILE_DIR:${target}>/"
            VERBATIM)
        add_custom_target(${target}_webview_helper ALL
            COMMAND "${CMAKE_COMMAND}" -E copy_if_different "$<TARGET_FILE:quirlo_webview_helper>"
                    "$<TARGET_FILE_DIR:${target}>/"
            VERBATIM)
        add_dependencies(${target}_webview_helper ${target} quirlo_webview_helper)
    endfunction()
endif()
