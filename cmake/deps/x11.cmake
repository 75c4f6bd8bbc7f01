# X11 and its extensions: the clipboard (with XFixes, which tells it when a selection changes
# hands), synthetic keys (XTest), the focused window, and the XInput 2 checks of whether
# synthetic keys and the key tap can work. The key and mouse taps speak XCB (with its XInput
# and XKB modules), whose broken connection never ends the process.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst)
pkg_check_modules(XI REQUIRED IMPORTED_TARGET xi)
pkg_check_modules(XFIXES REQUIRED IMPORTED_TARGET xfixes)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-xinput xcb-xkb)
target_link_libraries(brisel_core PUBLIC PkgConfig::X11 PkgConfig::XTST PkgConfig::XI
                                         PkgConfig::XFIXES PkgConfig::XCB)
