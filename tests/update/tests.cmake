# Fuzz target of the update feed and signature readers (see brisel_fuzz_target).
if(BRISEL_FUZZ)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(FUZZ_SODIUM REQUIRED IMPORTED_TARGET libsodium)
  brisel_fuzz_target(update_readers_fuzz
    "${CMAKE_SOURCE_DIR}/src/update/feed.cpp"
    "${CMAKE_SOURCE_DIR}/src/update/minisign.cpp"
    "${CMAKE_SOURCE_DIR}/src/update/package_verify.cpp"
    "${CMAKE_SOURCE_DIR}/src/update/version.cpp")
  target_link_libraries(update_readers_fuzz PRIVATE PkgConfig::FUZZ_SODIUM)
endif()
