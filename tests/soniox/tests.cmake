# The speech client's end-to-end tests talk to the speech side of the development service.
target_link_libraries(brisel_tests PRIVATE devservice_speech)
