# Fuzz target of the update feed and signature readers. It compiles the readers themselves
# rather than the whole core, so that it builds with the clang that scripts/fuzz uses; with g++
# it runs under the small random-mutation driver.
if(BRISEL_FUZZ)
  find_package(nlohmann_json 3.11 REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(FUZZ_SODIUM REQUIRED IMPORTED_TARGET libsodium)
  add_executable(update_readers_fuzz
    "${CMAKE_SOURCE_DIR}/tests/fuzz/update_readers_fuzz.cpp"
    "${CMAKE_SOURCE_DIR}/src/update/feed.cpp"
    "${CMAKE_SOURCE_DIR}/src/update/minisign.cpp"
    "${CMAKE_SOURCE_DIR}/src/update/package_verify.cpp"
    "${CMAKE_SOURCE_DIR}/src/update/version.cpp"
    "${CMAKE_SOURCE_DIR}/src/support/json.cpp"
    "${CMAKE_SOURCE_DIR}/src/support/base64.cpp")
  target_include_directories(update_readers_fuzz PRIVATE "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(update_readers_fuzz PRIVATE nlohmann_json::nlohmann_json
                                                    PkgConfig::FUZZ_SODIUM brisel_warnings)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(update_readers_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(update_readers_fuzz PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(update_readers_fuzz PRIVATE
                   "${CMAKE_SOURCE_DIR}/tests/fuzz/speech_fuzz_driver.cpp")
  endif()
endif()
