# Fuzz target of the readers of settings.json, history.json and scratchpad.json. Like the other
# readers' targets it compiles the readers themselves rather than the whole core, so that it
# builds with the clang that scripts/fuzz uses; with g++ it runs under the small driver.
if(BRISEL_FUZZ)
  find_package(nlohmann_json 3.11 REQUIRED)
  find_package(ICU REQUIRED COMPONENTS uc i18n)
  find_package(OpenSSL REQUIRED)
  add_executable(store_readers_fuzz
    "${CMAKE_SOURCE_DIR}/tests/fuzz/store_readers_fuzz.cpp"
    "${CMAKE_SOURCE_DIR}/src/state/settings.cpp"
    "${CMAKE_SOURCE_DIR}/src/state/settings_json.cpp"
    "${CMAKE_SOURCE_DIR}/src/state/settings_normalize.cpp"
    "${CMAKE_SOURCE_DIR}/src/state/history_json.cpp"
    "${CMAKE_SOURCE_DIR}/src/state/dictation_kinds.cpp"
    "${CMAKE_SOURCE_DIR}/src/state/scratchpad.cpp"
    "${CMAKE_SOURCE_DIR}/src/state/store_file.cpp"
    "${CMAKE_SOURCE_DIR}/src/state/i18n.cpp"
    "${CMAKE_SOURCE_DIR}/src/support/crypto.cpp"
    "${CMAKE_SOURCE_DIR}/src/support/files.cpp"
    "${CMAKE_SOURCE_DIR}/src/support/json.cpp"
    "${CMAKE_SOURCE_DIR}/src/support/log.cpp"
    "${CMAKE_SOURCE_DIR}/src/support/unicode_text.cpp"
    "${CMAKE_SOURCE_DIR}/src/support/uuid.cpp")
  file(GLOB store_fuzz_locale_files CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/locales/*.json")
  brisel_embed(store_readers_fuzz store_fuzz_locale_tables "brisel::state::embedded"
               "locale_tables" ${store_fuzz_locale_files})
  target_include_directories(store_readers_fuzz PRIVATE "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(store_readers_fuzz PRIVATE nlohmann_json::nlohmann_json ICU::uc ICU::i18n
                                                   OpenSSL::Crypto brisel_warnings)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(store_readers_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(store_readers_fuzz PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(store_readers_fuzz PRIVATE "${CMAKE_SOURCE_DIR}/tests/fuzz/speech_fuzz_driver.cpp")
  endif()
endif()
