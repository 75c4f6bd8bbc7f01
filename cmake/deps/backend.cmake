# Service client and account: libcurl for the service API, libsecret for the credential store.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(brisel_core PUBLIC PkgConfig::CURL PkgConfig::LIBSECRET)

