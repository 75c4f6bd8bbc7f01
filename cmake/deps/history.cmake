# The X extensions that tell whether synthetic keys and the key tap can work.
pkg_check_modules(BRISEL_HISTORY_XINPUT REQUIRED IMPORTED_TARGET x11 xtst xi)
target_link_libraries(brisel_core PUBLIC PkgConfig::BRISEL_HISTORY_XINPUT)

# Build constants the snapshot hands to the pages.
set_source_files_properties("${CMAKE_SOURCE_DIR}/src/state/snapshot.cpp" PROPERTIES
  COMPILE_DEFINITIONS
  "BRISEL_APP_VERSION=\"${PROJECT_VERSION}\";BRISEL_WEB_BASE_URL=\"${BRISEL_WEB_BASE_URL}\"")
