# The application shell: GTK windows with WebKitGTK pages, the tray, X11 global shortcuts,
# the embedded pages (built by Vite, stored brotli-compressed) and the default window icon.
pkg_check_modules(SHELL_GUI REQUIRED IMPORTED_TARGET
  gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1 x11 gio-2.0 gio-unix-2.0)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
target_link_libraries(brisel_core PUBLIC PkgConfig::SHELL_GUI PkgConfig::BROTLIDEC)

# Debug builds carry the pages' test probe and the core's test commands, which the desktop
# tests drive; release builds never do.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(brisel_test_pages_default ON)
else()
  set(brisel_test_pages_default OFF)
endif()
option(BRISEL_TEST_PAGES "Build the pages with the desktop tests' probe" ${brisel_test_pages_default})
if(BRISEL_TEST_PAGES)
  target_compile_definitions(brisel_core PUBLIC BRISEL_TEST_PAGES=1)
endif()

# The pages: npm ci when the lock file changed, the Vite build, then the embedded table.
set(frontend_dir "${CMAKE_SOURCE_DIR}/frontend")
set(frontend_work "${CMAKE_BINARY_DIR}/frontend")
file(GLOB_RECURSE frontend_sources CONFIGURE_DEPENDS
  "${frontend_dir}/src/*" "${frontend_dir}/*.html")
list(FILTER frontend_sources EXCLUDE REGEX "\\.test\\.ts$")
# The pages compile in the core's locale tables straight from locales/.
file(GLOB page_locale_files CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/locales/*.json")
set(page_assets_cpp "${CMAKE_BINARY_DIR}/generated/page_assets.cpp")
find_program(NPM_PROGRAM npm REQUIRED)
add_custom_command(
  OUTPUT "${page_assets_cpp}"
  COMMAND "${CMAKE_COMMAND}"
    -D "FRONTEND_DIR=${frontend_dir}" -D "WORK_DIR=${frontend_work}" -D "NPM=${NPM_PROGRAM}"
    -D "EMBED=$<TARGET_FILE:brisel_embed>" -D "OUTPUT=${page_assets_cpp}"
    -D "TEST_PAGES=${BRISEL_TEST_PAGES}"
    -P "${CMAKE_SOURCE_DIR}/cmake/shell/build_pages.cmake"
  DEPENDS brisel_embed ${frontend_sources} ${page_locale_files} "${frontend_dir}/package.json"
    "${frontend_dir}/package-lock.json" "${frontend_dir}/vite.config.ts"
    "${frontend_dir}/tsconfig.json" "${CMAKE_SOURCE_DIR}/cmake/shell/build_pages.cmake"
  COMMENT "Building and embedding the pages"
  VERBATIM)
target_sources(brisel_core PRIVATE "${page_assets_cpp}")
set_source_files_properties("${page_assets_cpp}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# The default window icon.
brisel_embed(brisel_core window_icons "brisel::shell::embedded" "icon_files"
  "${CMAKE_SOURCE_DIR}/icons/32x32.png")
