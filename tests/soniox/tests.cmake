# The speech client's end-to-end tests talk to the speech side of the development service.
target_link_libraries(brisel_tests PRIVATE devservice_speech)

# Fuzz target of the speech service's response reader (see brisel_fuzz_target).
if(BRISEL_FUZZ)
  brisel_fuzz_target(speech_response_fuzz
    "${CMAKE_SOURCE_DIR}/src/soniox/transcript.cpp"
    "${CMAKE_SOURCE_DIR}/src/soniox/speech_response.cpp"
    "${CMAKE_SOURCE_DIR}/src/soniox/speech_error.cpp")
endif()
