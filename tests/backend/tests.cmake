# The integration tests of the service client start the development service.
add_dependencies(brisel_tests brisel-devservice)
brisel_test_path(BRISEL_DEVSERVICE_PATH "$<TARGET_FILE:brisel-devservice>")

# Fuzz target of the service answers' and the account file's readers (see brisel_fuzz_target).
if(BRISEL_FUZZ)
  brisel_fuzz_target(backend_readers_fuzz
    "${CMAKE_SOURCE_DIR}/src/backend/answers.cpp"
    "${CMAKE_SOURCE_DIR}/src/backend/error_body.cpp"
    "${CMAKE_SOURCE_DIR}/src/state/account_json.cpp"
    "${CMAKE_SOURCE_DIR}/src/auth/token_expiry.cpp")
endif()
