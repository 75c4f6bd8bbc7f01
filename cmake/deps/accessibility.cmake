# Accessibility: libatspi reads the focused text field of other applications for auto-learn.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2)
target_link_libraries(brisel_core PUBLIC PkgConfig::ATSPI)
