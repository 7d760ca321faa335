# The web view with native integration on JUCE 7 (compat/WebBrowserComponent.h). The framework's own
# class is renamed wherever the framework is compiled, so that ours can take its name; JUCE re-exports
# the shared code's definitions to the format wrappers and to everything that links quirlo_core.
# From JUCE 8 on the framework has the class itself and nothing here applies.
if(JUCE_VERSION VERSION_LESS 8)
    target_compile_definitions(Quirlo PRIVATE WebBrowserComponent=JuceSevenWebBrowserComponent)

    # The page's resources are served over loopback HTTP.
    find_package(PkgConfig REQUIRED)
    if(NOT TARGET PkgConfig::QUIRLO_HTTPLIB)
        pkg_check_modules(QUIRLO_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
    endif()
    target_link_libraries(Quirlo PRIVATE PkgConfig::QUIRLO_HTTPLIB)
endif()
