# The highscore server: a small service of its own (libmicrohttpd, SQLite, nlohmann-json from Debian),
# independent of the framework, so that it can run on a web host without the plug-in.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUIRLO_MICROHTTPD REQUIRED IMPORTED_TARGET libmicrohttpd)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)

get_filename_component(QUIRLO_REPO_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(QUIRLO_SERVER_DIR "${QUIRLO_REPO_DIR}/server")

add_library(quirlo_highscore_core STATIC
    "${QUIRLO_SERVER_DIR}/SqliteStatement.cpp"
    "${QUIRLO_SERVER_DIR}/SubmissionCheck.cpp"
    "${QUIRLO_SERVER_DIR}/HighscoreStore.cpp"
    "${QUIRLO_SERVER_DIR}/PendingEntries.cpp"
    "${QUIRLO_SERVER_DIR}/SqliteHighscoreStore.cpp"
    "${QUIRLO_SERVER_DIR}/TierRanks.cpp"
    "${QUIRLO_SERVER_DIR}/FileWriteWatch.cpp"
    "${QUIRLO_SERVER_DIR}/HighscoreJson.cpp"
    "${QUIRLO_SERVER_DIR}/HighscoreAnswers.cpp"
    "${QUIRLO_SERVER_DIR}/RequestDeadlines.cpp"
    "${QUIRLO_SERVER_DIR}/HighscoreServer.cpp")
target_include_directories(quirlo_highscore_core PUBLIC "${QUIRLO_SERVER_DIR}")
target_compile_features(quirlo_highscore_core PUBLIC cxx_std_20)
target_link_libraries(quirlo_highscore_core
    PUBLIC SQLite::SQLite3 nlohmann_json::nlohmann_json PkgConfig::QUIRLO_MICROHTTPD Threads::Threads)
target_compile_options(quirlo_highscore_core PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion)

add_executable(quirlo-highscore "${QUIRLO_SERVER_DIR}/main.cpp")
target_link_libraries(quirlo-highscore PRIVATE quirlo_highscore_core)
target_compile_options(quirlo-highscore PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion)

# Tests over real HTTP on loopback against the built binary.
find_program(QUIRLO_NODE node)
if(QUIRLO_NODE)
    add_test(NAME server.http
        COMMAND "${QUIRLO_NODE}" --test "${QUIRLO_REPO_DIR}/tests/server/"
        WORKING_DIRECTORY "${QUIRLO_REPO_DIR}")
    set_tests_properties(server.http PROPERTIES
        LABELS server
        ENVIRONMENT "QUIRLO_HIGHSCORE_BIN=$<TARGET_FILE:quirlo-highscore>"
        TIMEOUT 300)
endif()

# The page's highscore tests start this server too.
if(TEST page)
    set_property(TEST page APPEND PROPERTY ENVIRONMENT "QUIRLO_HIGHSCORE_BIN=$<TARGET_FILE:quirlo-highscore>")
endif()

# The PostgreSQL backend beside the embedded SQLite, and its tests.
include("${CMAKE_CURRENT_LIST_DIR}/server-postgres.cmake")

# The server's stop, tickets and entry answers against a fake store, without a database.
find_package(GTest REQUIRED)
add_executable(quirlo_highscore_server_tests "${QUIRLO_REPO_DIR}/tests/server/HighscoreServerTest.cpp")
target_link_libraries(quirlo_highscore_server_tests PRIVATE quirlo_highscore_core GTest::gtest GTest::gtest_main)
target_compile_options(quirlo_highscore_server_tests PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion)
add_test(NAME server.unit COMMAND quirlo_highscore_server_tests)
set_tests_properties(server.unit PROPERTIES LABELS server TIMEOUT 120)
