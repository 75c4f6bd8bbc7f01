# Fuzz targets (see brisel_fuzz_target) of the readers of settings.json, history.json and
# scratchpad.json, and of the reader of stored recordings (WAV).
if(BRISEL_FUZZ)
  find_package(OpenSSL REQUIRED)
  brisel_fuzz_target(store_readers_fuzz
    "${CMAKE_SOURCE_DIR}/src/state/settings.cpp"
    "${CMAKE_SOURCE_DIR}/src/state/settings_json.cpp"
    "${CMAKE_SOURCE_DIR}/src/state/settings_normalize.cpp"
    "${CMAKE_SOURCE_DIR}/src/state/history_json.cpp"
    "${CMAKE_SOURCE_DIR}/src/state/dictation_kinds.cpp"
    "${CMAKE_SOURCE_DIR}/src/state/scratchpad.cpp"
    "${CMAKE_SOURCE_DIR}/src/state/store_file.cpp"
    "${CMAKE_SOURCE_DIR}/src/support/crypto.cpp"
    "${CMAKE_SOURCE_DIR}/src/support/files.cpp"
    "${CMAKE_SOURCE_DIR}/src/support/uuid.cpp")
  target_link_libraries(store_readers_fuzz PRIVATE OpenSSL::Crypto)
  brisel_fuzz_target(wav_reader_fuzz "${CMAKE_SOURCE_DIR}/src/state/wav.cpp")
endif()
