# The speech client's end-to-end tests talk to the speech side of the development service.
target_link_libraries(brisel_tests PRIVATE devservice_speech)

# Fuzz target of the response reader. It compiles the reader and what it needs rather than the
# whole core, so that it builds with the clang that scripts/fuzz uses. With clang it is a
# libFuzzer binary; with g++ (which has no libFuzzer) it is linked to a small random-mutation
# driver of the same command line.
if(BRISEL_FUZZ)
  find_package(nlohmann_json 3.11 REQUIRED)
  find_package(ICU REQUIRED COMPONENTS uc i18n)
  add_executable(speech_response_fuzz
    "${CMAKE_SOURCE_DIR}/tests/fuzz/speech_response_fuzz.cpp"
    "${CMAKE_SOURCE_DIR}/src/soniox/transcript.cpp"
    "${CMAKE_SOURCE_DIR}/src/soniox/speech_response.cpp"
    "${CMAKE_SOURCE_DIR}/src/soniox/speech_error.cpp"
    "${CMAKE_SOURCE_DIR}/src/state/i18n.cpp"
    "${CMAKE_SOURCE_DIR}/src/support/json.cpp"
    "${CMAKE_SOURCE_DIR}/src/support/log.cpp"
    "${CMAKE_SOURCE_DIR}/src/support/unicode_text.cpp")
  file(GLOB fuzz_locale_files CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/locales/*.json")
  brisel_embed(speech_response_fuzz fuzz_locale_tables "brisel::state::embedded" "locale_tables"
               ${fuzz_locale_files})
  target_include_directories(speech_response_fuzz PRIVATE "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(speech_response_fuzz PRIVATE nlohmann_json::nlohmann_json ICU::uc
                                                     ICU::i18n brisel_warnings)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(speech_response_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(speech_response_fuzz PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(speech_response_fuzz PRIVATE
                   "${CMAKE_SOURCE_DIR}/tests/fuzz/speech_fuzz_driver.cpp")
  endif()
endif()
