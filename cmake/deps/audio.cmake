# Audio device layer, output muting and feedback sounds: the PulseAudio client library and the
# Ogg Vorbis decoder for the sound theme's files.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBPULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)

target_link_libraries(brisel_core PUBLIC PkgConfig::LIBPULSE PkgConfig::VORBISFILE)

# The capture benchmark starts its own sound server through the tests' harness. The benchmark
# target is made after this file is read, so the sources are added once the build files are.
function(brisel_audio_bench_support)
  if(TARGET brisel_bench)
    target_sources(brisel_bench PRIVATE "${CMAKE_SOURCE_DIR}/tests/support_code/pulse_daemon.cpp"
                                        "${CMAKE_SOURCE_DIR}/tests/support_code/temp_dir.cpp")
    target_include_directories(brisel_bench PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL brisel_audio_bench_support)
