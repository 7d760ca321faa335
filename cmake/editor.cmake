# Settings of the native editor. The maker's addresses are build settings so that a release can
# point at the real site; the defaults live under a reserved example domain.
set(QUIRLO_WEBSITE_ADDRESS "velmora.example.com" CACHE STRING
    "The maker's web address without scheme: the website link's caption; its target is the same with https://")
set(QUIRLO_BLOG_PATH "/blog/" CACHE STRING
    "Path of the maker's blog on the web site, opened by a click on the editor's title block")

target_compile_definitions(${QUIRLO_EDITOR_TARGET} PRIVATE
    QUIRLO_WEBSITE_ADDRESS="${QUIRLO_WEBSITE_ADDRESS}"
    QUIRLO_BLOG_PATH="${QUIRLO_BLOG_PATH}")
