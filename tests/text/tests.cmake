# The GTK window the X11 text tests type into.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TEXT_FIELD_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
add_executable(brisel_text_field "${CMAKE_CURRENT_LIST_DIR}/text_field_app.cpp")
target_link_libraries(brisel_text_field PRIVATE PkgConfig::TEXT_FIELD_GTK)
add_dependencies(brisel_tests brisel_text_field)
brisel_test_path(BRISEL_TEXT_FIELD_APP "$<TARGET_FILE:brisel_text_field>")
