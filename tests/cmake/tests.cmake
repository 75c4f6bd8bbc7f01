# The checks of the build-time settings run in CMake's script mode.
add_test(NAME build_settings_checks
         COMMAND "${CMAKE_COMMAND}" -P "${CMAKE_CURRENT_LIST_DIR}/build_settings_checks_test.cmake")

# Every folder of src/ includes only the folders below it (scripts/check-layers has the order).
add_test(NAME layers COMMAND "${CMAKE_SOURCE_DIR}/scripts/check-layers")

# No co_await holds a temporary that g++ 12 destroys twice (scripts/check-co-await and
# src/runtime/asio.hpp), and the check itself reports what it should and nothing else.
find_program(NODE_PROGRAM node REQUIRED)
add_test(NAME co_await_temporaries COMMAND "${NODE_PROGRAM}" "${CMAKE_SOURCE_DIR}/scripts/check-co-await")
add_test(NAME co_await_check_cases
         COMMAND "${NODE_PROGRAM}" "${CMAKE_CURRENT_LIST_DIR}/check_co_await_test.js")
