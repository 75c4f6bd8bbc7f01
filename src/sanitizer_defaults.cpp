// What the program of a sanitizer build asks of its sanitizers when its environment sets
// nothing, so that it runs by hand as it runs under the tests. Linked into the program of a
// sanitizer build only (src/CMakeLists.txt).

// Blocks that the system's font and script libraries keep until the process ends are no leaks
// of the program's.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the sanitizer's hook
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n";
}

// A report of undefined behaviour names the stack that led to it.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the sanitizer's hook
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
