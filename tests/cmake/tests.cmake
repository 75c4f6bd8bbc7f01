# The checks of the build-time settings run in CMake's script mode.
add_test(NAME build_settings_checks
         COMMAND "${CMAKE_COMMAND}" -P "${CMAKE_CURRENT_LIST_DIR}/build_settings_checks_test.cmake")

# Every folder of src/ includes only the folders below it (scripts/check-layers has the order).
add_test(NAME layers COMMAND "${CMAKE_SOURCE_DIR}/scripts/check-layers")
