# The restart test's stand-in for the program, built as an old and a new version: the old one
# installs the new one over itself and restarts into it through the program's own code.
foreach(version IN ITEMS 1.0.0 2.0.0)
  string(REPLACE "." "_" probe "update_restart_probe_${version}")
  add_executable(${probe} "${CMAKE_CURRENT_LIST_DIR}/update_restart_probe.cpp")
  target_compile_definitions(${probe} PRIVATE BRISEL_PROBE_VERSION="${version}")
  target_include_directories(${probe} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${probe} PRIVATE brisel_core brisel_warnings)
  add_dependencies(brisel_tests ${probe})
endforeach()
brisel_test_path(BRISEL_RESTART_PROBE_OLD "$<TARGET_FILE:update_restart_probe_1_0_0>")
brisel_test_path(BRISEL_RESTART_PROBE_NEW "$<TARGET_FILE:update_restart_probe_2_0_0>")

# A second launch whose knock always meets a first instance that has hung up already.
add_executable(second_launch_probe "${CMAKE_CURRENT_LIST_DIR}/second_launch_probe.cpp")
target_include_directories(second_launch_probe PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(second_launch_probe PRIVATE brisel_core brisel_warnings)
add_dependencies(brisel_tests second_launch_probe)
brisel_test_path(BRISEL_SECOND_LAUNCH_PROBE "$<TARGET_FILE:second_launch_probe>")
