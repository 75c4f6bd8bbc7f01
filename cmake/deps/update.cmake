# Updates: libsodium checks the signatures of update packages.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(brisel_core PUBLIC PkgConfig::SODIUM)
