# Fuzz target of the sign-in's loopback callback reader. It compiles the reader and what it
# needs rather than the whole core, so that it builds with the clang that scripts/fuzz uses;
# with g++ it runs under the small random-mutation driver.
if(BRISEL_FUZZ)
  find_package(nlohmann_json 3.11 REQUIRED)
  find_package(ICU REQUIRED COMPONENTS uc i18n)
  add_executable(callback_request_fuzz
    "${CMAKE_SOURCE_DIR}/tests/fuzz/callback_request_fuzz.cpp"
    "${CMAKE_SOURCE_DIR}/src/auth/callback_request.cpp"
    "${CMAKE_SOURCE_DIR}/src/auth/loopback_url.cpp"
    "${CMAKE_SOURCE_DIR}/src/auth/sign_in_page.cpp"
    "${CMAKE_SOURCE_DIR}/src/state/i18n.cpp"
    "${CMAKE_SOURCE_DIR}/src/support/json.cpp"
    "${CMAKE_SOURCE_DIR}/src/support/log.cpp"
    "${CMAKE_SOURCE_DIR}/src/support/unicode_text.cpp")
  file(GLOB callback_fuzz_locale_files CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/locales/*.json")
  brisel_embed(callback_request_fuzz callback_fuzz_locale_tables "brisel::state::embedded"
               "locale_tables" ${callback_fuzz_locale_files})
  target_include_directories(callback_request_fuzz PRIVATE "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(callback_request_fuzz PRIVATE nlohmann_json::nlohmann_json ICU::uc
                                                      ICU::i18n brisel_warnings)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(callback_request_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(callback_request_fuzz PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(callback_request_fuzz PRIVATE
                   "${CMAKE_SOURCE_DIR}/tests/fuzz/speech_fuzz_driver.cpp")
  endif()
endif()
