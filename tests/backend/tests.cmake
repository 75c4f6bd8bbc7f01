# The integration tests of the service client start the development service.
add_dependencies(brisel_tests brisel-devservice)
brisel_test_path(BRISEL_DEVSERVICE_PATH "$<TARGET_FILE:brisel-devservice>")

# Fuzz target of the service answers' and the account file's readers. It compiles the readers
# themselves rather than the whole core, so that it builds with any clang that scripts/fuzz
# finds. With g++ (no libFuzzer) it runs under the small random-mutation driver.
if(BRISEL_FUZZ)
  find_package(nlohmann_json 3.11 REQUIRED)
  add_executable(backend_readers_fuzz
    "${CMAKE_SOURCE_DIR}/tests/fuzz/backend_readers_fuzz.cpp"
    "${CMAKE_SOURCE_DIR}/src/backend/answers.cpp"
    "${CMAKE_SOURCE_DIR}/src/backend/error_body.cpp"
    "${CMAKE_SOURCE_DIR}/src/state/account_json.cpp"
    "${CMAKE_SOURCE_DIR}/src/auth/token_expiry.cpp"
    "${CMAKE_SOURCE_DIR}/src/support/json.cpp"
    "${CMAKE_SOURCE_DIR}/src/support/base64.cpp")
  target_include_directories(backend_readers_fuzz PRIVATE "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(backend_readers_fuzz PRIVATE nlohmann_json::nlohmann_json brisel_warnings)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(backend_readers_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(backend_readers_fuzz PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(backend_readers_fuzz PRIVATE "${CMAKE_SOURCE_DIR}/tests/fuzz/speech_fuzz_driver.cpp")
  endif()
endif()
