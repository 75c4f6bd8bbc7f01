# Audio device layer, output muting and feedback sounds: the PulseAudio client library and the
# Ogg Vorbis decoder for the sound theme's files.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBPULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)

target_link_libraries(brisel_core PUBLIC PkgConfig::LIBPULSE PkgConfig::VORBISFILE)
