# Desktop tests: the real program under Xvfb with its own session bus, driven through its pages
# (built with the test probe), its tray menu over D-Bus and X11 window messages.
find_package(PkgConfig REQUIRED)
find_program(XVFB_PROGRAM Xvfb)
find_program(DBUS_DAEMON_PROGRAM dbus-daemon)
pkg_check_modules(DESKTOP_PROBE REQUIRED IMPORTED_TARGET gio-2.0 x11 xtst)

add_executable(desktop_probe "${CMAKE_CURRENT_LIST_DIR}/desktop_probe.cpp")
target_link_libraries(desktop_probe PRIVATE PkgConfig::DESKTOP_PROBE)

# The global-shortcut tests send keys through XTest.
target_link_libraries(brisel_tests PRIVATE PkgConfig::DESKTOP_PROBE)

if(BRISEL_TEST_PAGES AND XVFB_PROGRAM AND DBUS_DAEMON_PROGRAM)
  add_test(NAME DesktopShell
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/shell_test.sh" $<TARGET_FILE:parlwise-brisel>
            $<TARGET_FILE:desktop_probe> "${CMAKE_BINARY_DIR}/test-artifacts")
  # About a minute here; the ceiling leaves room for a slow two-core machine with sanitizers.
  set_tests_properties(DesktopShell PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
endif()
