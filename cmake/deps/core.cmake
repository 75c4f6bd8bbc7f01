# Libraries of the runtime, the support code and the state, and the build-time settings
# (cmake/build_settings.cmake).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)

target_link_libraries(brisel_core PUBLIC
  Boost::headers Threads::Threads OpenSSL::SSL OpenSSL::Crypto nlohmann_json::nlohmann_json
  ICU::uc ICU::i18n PkgConfig::PCRE2 brisel_build_settings)

# The locale tables are compiled into the program.
file(GLOB locale_files CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/locales/*.json")
list(SORT locale_files)
brisel_embed(brisel_core locale_tables "brisel::state::embedded" "locale_tables" ${locale_files})
