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
  # About a minute here, and up to three and a half on two cores that a CPU load shares; the
  # ceiling only ends a hung run. The desktop tests run alone (the speech recognition of the
  # development service falls behind when other tests share the cores), and first.
  set_tests_properties(DesktopShell PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE COST 1000)
endif()

# The desktop test programs' fixture: the real program on a desktop of its own.
add_library(brisel_program_desktop STATIC "${CMAKE_CURRENT_SOURCE_DIR}/support_code/program_desktop.cpp")
target_include_directories(brisel_program_desktop PRIVATE "${BRISEL_TEST_PATHS_DIR}")
target_link_libraries(brisel_program_desktop PUBLIC brisel_test_support PkgConfig::DESKTOP_PROBE
                                             PRIVATE brisel_warnings)

# Dictation tests on the real program: keys through XTest, speech into a private PulseAudio, the
# development service, a GTK text field. Each a program of its own, so that it can move into a
# network namespace of its own before any thread starts. Further arguments: more source files;
# those of support_code/ are already compiled into brisel_test_support and are not compiled again.
function(brisel_program_desktop_test name)
  set(sources ${ARGN})
  list(FILTER sources EXCLUDE REGEX "/support_code/[^/]*\\.cpp$")
  add_executable(${name} "${CMAKE_CURRENT_LIST_DIR}/${name}.cpp" ${sources})
  target_include_directories(${name} PRIVATE "${BRISEL_TEST_PATHS_DIR}")
  target_link_libraries(${name} PRIVATE brisel_program_desktop brisel_warnings)
  add_dependencies(${name} parlwise-brisel brisel_text_field brisel-devservice desktop_probe)
endfunction()

brisel_test_path(BRISEL_PROGRAM "$<TARGET_FILE:parlwise-brisel>")
brisel_test_path(BRISEL_DESKTOP_PROBE "$<TARGET_FILE:desktop_probe>")
brisel_test_path(BRISEL_DESKTOP_TEST_DIR "${CMAKE_CURRENT_LIST_DIR}")

# Runs a real-program desktop test alone (each starts a desktop of its own, with the development
# service on the program's fixed port, whose speech recognition falls behind when other tests
# share the cores) and before the short tests; its screenshots are kept under
# test-artifacts/<artifacts>; further arguments go to the test program.
function(brisel_program_desktop_run test_name target artifacts timeout)
  if(BRISEL_TEST_PAGES AND XVFB_PROGRAM AND DBUS_DAEMON_PROGRAM)
    add_test(NAME ${test_name}
      COMMAND ${target} "${CMAKE_BINARY_DIR}/test-artifacts/${artifacts}" ${ARGN})
    set_tests_properties(${test_name} PROPERTIES TIMEOUT ${timeout} RUN_SERIAL TRUE
                                                  COST ${timeout})
  endif()
endfunction()

# About a minute here, two on a busy machine; the ceiling leaves room for a slow two-core one.
brisel_program_desktop_test(dictation_scenarios)
brisel_program_desktop_run(DictationScenarios dictation_scenarios dictation 420)

# Faults across a dictation: about 95 s here (120 s on a busy machine), the service's loss 25 s.
# The service's loss runs on a desktop of its own, in a process of its own.
brisel_program_desktop_test(dictation_faults
  "${CMAKE_CURRENT_SOURCE_DIR}/support_code/stuck_clipboard.cpp")
# Its clipboard tests start another program's GTK clipboard.
add_dependencies(dictation_faults brisel_selection_peer)
brisel_program_desktop_run(DictationFaults dictation_faults dictation-faults 480
  --gtest_filter=DictationFaults.*)
brisel_program_desktop_run(DictationServiceLoss dictation_faults dictation-faults 300
  --gtest_filter=DictationServiceLoss.*)
brisel_program_desktop_run(QuitWhileRecording dictation_faults dictation-faults 300
  --gtest_filter=QuitWhileRecording.*)

# A language change reaching every page, loaded at start, on first show or hidden.
brisel_program_desktop_test(language_pages)
brisel_program_desktop_run(LanguagePages language_pages language 300)

# The tray on desktops with a StatusNotifier watcher, one that comes late or goes and comes back,
# an XEmbed tray, and none; and quitting while the keyring prompts, and a locked keyring at
# start. Each test starts a bare desktop and the program of its own.
brisel_program_desktop_test(tray_hosts
  "${CMAKE_CURRENT_LIST_DIR}/bare_desktop.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/support_code/sign_in_browser.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/support_code/stand_in_secret_service.cpp")
# Preloaded into the program by one of them: the tray library gets its session bus connection
# only after its watch saw the watcher. Built without sanitizers, and preloaded after the
# sanitizer runtime, which must come first.
add_library(late_tray_bus SHARED "${CMAKE_CURRENT_LIST_DIR}/late_tray_bus.cpp")
target_link_libraries(late_tray_bus PRIVATE PkgConfig::DESKTOP_PROBE ${CMAKE_DL_LIBS})
target_compile_options(late_tray_bus PRIVATE -fno-sanitize=all)
target_link_options(late_tray_bus PRIVATE -fno-sanitize=all)
add_dependencies(tray_hosts late_tray_bus)
set(late_tray_bus_preload "$<TARGET_FILE:late_tray_bus>")
if(BRISEL_SANITIZE)
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=libasan.so
                  OUTPUT_VARIABLE tray_asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(REAL_PATH "${tray_asan_runtime}" tray_asan_runtime)
  set(late_tray_bus_preload "${tray_asan_runtime} ${late_tray_bus_preload}")
endif()
brisel_test_path(BRISEL_LATE_TRAY_BUS_PRELOAD "${late_tray_bus_preload}")
brisel_program_desktop_run(TrayHosts tray_hosts tray-hosts 300)
brisel_program_desktop_test(keyring_prompts
  "${CMAKE_CURRENT_LIST_DIR}/bare_desktop.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/support_code/sign_in_browser.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/support_code/stand_in_secret_service.cpp")
brisel_program_desktop_run(KeyringPrompts keyring_prompts keyring-prompts 300)

# Twenty dictations in a row, then the program killed five times mid-dictation, on one desktop:
# about 2 minutes here at a load of 15 (75 s and 105 s at a load of 29, and the desktop's start).
brisel_program_desktop_test(dictation_soak
  "${CMAKE_CURRENT_SOURCE_DIR}/support_code/process_figures.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/support_code/soak_driver.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/support_code/store_checks.cpp")
brisel_program_desktop_run(DictationSoak dictation_soak dictation-soak 300)

# The output put back after a crash, and the sound server stopped and started again: about a
# minute here, on one desktop.
brisel_program_desktop_test(audio_recovery)
brisel_program_desktop_run(AudioRecovery audio_recovery audio-recovery 300)

# What the user made survives: damaged stores at start, failing saves, a kill right after the
# paste; on one desktop, the program restarted between.
brisel_program_desktop_test(stores_kept
  "${CMAKE_CURRENT_SOURCE_DIR}/support_code/store_checks.cpp")
brisel_program_desktop_run(StoresKept stores_kept stores-kept 300)

# Every screen of every window as a screen reader gets it from WebKitGTK, on an accessibility bus
# of the test's own: about a minute here, the ceiling for a slow two-core machine.
brisel_program_desktop_test(accessible_pages)
brisel_program_desktop_run(AccessiblePages accessible_pages accessible 420)

# The transparent windows (overlay, bar) cut to what they draw on a screen without a compositor,
# and whole under one that starts while the program runs: about half a minute here.
brisel_program_desktop_test(window_shapes)
brisel_program_desktop_run(WindowShapes window_shapes window-shapes 300)
