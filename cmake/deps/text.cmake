# Text insertion on X11: the clipboard, synthetic keys (XTest) and the focused window.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst)
pkg_check_modules(XI REQUIRED IMPORTED_TARGET xi)
target_link_libraries(brisel_core PUBLIC PkgConfig::X11 PkgConfig::XTST PkgConfig::XI)
