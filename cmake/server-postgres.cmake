# The highscore server's PostgreSQL backend (libpq), and its tests against a throw-away cluster
# that the tests start themselves: loopback only, in a temporary folder, stopped at the end.
pkg_check_modules(QUIRLO_LIBPQ REQUIRED IMPORTED_TARGET libpq)

add_library(quirlo_highscore_postgres STATIC
    "${QUIRLO_SERVER_DIR}/PgConnection.cpp"
    "${QUIRLO_SERVER_DIR}/PgConnectionPool.cpp"
    "${QUIRLO_SERVER_DIR}/PostgresHighscoreStore.cpp"
    "${QUIRLO_SERVER_DIR}/HighscoreStoreFactory.cpp"
    "${QUIRLO_SERVER_DIR}/HighscoreMigration.cpp")
target_link_libraries(quirlo_highscore_postgres PUBLIC quirlo_highscore_core PkgConfig::QUIRLO_LIBPQ)
target_compile_options(quirlo_highscore_postgres PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion)
target_link_libraries(quirlo-highscore PRIVATE quirlo_highscore_postgres)

if(QUIRLO_NODE)
    set(QUIRLO_PG_CLUSTER "${CMAKE_BINARY_DIR}/server-postgres.cluster")
    set(QUIRLO_PG_SCRIPT "${QUIRLO_REPO_DIR}/tests/server/pg-cluster.sh")

    add_test(NAME server.postgres.start COMMAND bash "${QUIRLO_PG_SCRIPT}" start "${QUIRLO_PG_CLUSTER}")
    add_test(NAME server.postgres.stop COMMAND bash "${QUIRLO_PG_SCRIPT}" stop "${QUIRLO_PG_CLUSTER}")
    set_tests_properties(server.postgres.start PROPERTIES FIXTURES_SETUP server_postgres LABELS server TIMEOUT 120)
    set_tests_properties(server.postgres.stop PROPERTIES FIXTURES_CLEANUP server_postgres LABELS server TIMEOUT 120)

    # The same test files as server.http; the helpers give every test a fresh database in the cluster.
    add_test(NAME server.http.postgres
        COMMAND "${QUIRLO_NODE}" --test "${QUIRLO_REPO_DIR}/tests/server/"
        WORKING_DIRECTORY "${QUIRLO_REPO_DIR}")
    set_tests_properties(server.http.postgres PROPERTIES
        LABELS server
        COST 90  # about a minute and a half: started early, beside the page's suite (see COST there)
        FIXTURES_REQUIRED server_postgres
        ENVIRONMENT "QUIRLO_HIGHSCORE_BIN=$<TARGET_FILE:quirlo-highscore>;QUIRLO_TEST_PG_CLUSTER=${QUIRLO_PG_CLUSTER}"
        TIMEOUT 400)
endif()
