# Fuzz target of the sign-in's loopback callback reader (see brisel_fuzz_target).
if(BRISEL_FUZZ)
  brisel_fuzz_target(callback_request_fuzz
    "${CMAKE_SOURCE_DIR}/src/auth/callback_request.cpp"
    "${CMAKE_SOURCE_DIR}/src/auth/loopback_url.cpp"
    "${CMAKE_SOURCE_DIR}/src/auth/sign_in_page.cpp")
endif()
