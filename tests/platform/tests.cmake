# The GTK window that the mouse tap and focus return tests click and activate.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BUTTON_WINDOW_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
add_executable(brisel_button_window "${CMAKE_CURRENT_LIST_DIR}/button_window_app.cpp")
target_link_libraries(brisel_button_window PRIVATE PkgConfig::BUTTON_WINDOW_GTK)
add_dependencies(brisel_tests brisel_button_window)
brisel_test_path(BRISEL_BUTTON_WINDOW_APP "$<TARGET_FILE:brisel_button_window>")
# Another program's GTK clipboard: an owner of chosen targets, a reader of them, and a clipboard
# manager (with Xlib, since GTK does not play that part).
pkg_check_modules(SELECTION_PEER_X11 REQUIRED IMPORTED_TARGET x11)
add_executable(brisel_selection_peer "${CMAKE_CURRENT_LIST_DIR}/selection_peer_app.cpp")
target_link_libraries(brisel_selection_peer PRIVATE PkgConfig::BUTTON_WINDOW_GTK
                                                    PkgConfig::SELECTION_PEER_X11)
# It plays a program we do not build, so it is built without the sanitizers: under
# AddressSanitizer each chunk of a large incremental transfer makes GTK's growing buffer copy
# itself whole (the sanitizer's realloc never grows in place), and reading a copied photo took a
# reader eight seconds of processor time instead of one.
target_compile_options(brisel_selection_peer PRIVATE -fno-sanitize=all)
target_link_options(brisel_selection_peer PRIVATE -fno-sanitize=all)
add_dependencies(brisel_tests brisel_selection_peer)
brisel_test_path(BRISEL_SELECTION_PEER_APP "$<TARGET_FILE:brisel_selection_peer>")
