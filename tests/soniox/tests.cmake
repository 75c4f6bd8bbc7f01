# The speech client's end-to-end tests talk to the speech side of the development service.
target_link_libraries(brisel_tests PRIVATE devservice_speech)

# Fuzz target of the response reader. With clang it is a libFuzzer binary; with g++ (which has
# no libFuzzer) it is linked to a small random-mutation driver of the same command line.
if(BRISEL_FUZZ)
  add_executable(speech_response_fuzz "${CMAKE_SOURCE_DIR}/tests/fuzz/speech_response_fuzz.cpp")
  target_link_libraries(speech_response_fuzz PRIVATE brisel_core brisel_warnings)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(speech_response_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(speech_response_fuzz PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(speech_response_fuzz PRIVATE
                   "${CMAKE_SOURCE_DIR}/tests/fuzz/speech_fuzz_driver.cpp")
  endif()
endif()
