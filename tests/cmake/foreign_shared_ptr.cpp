// A library built as the system's JavaScriptCore is: without run-time type information and
// without sanitizers. Loaded into a program (LD_PRELOAD), it releases a shared_ptr while a
// weak_ptr to it is left, which takes the control block's out-of-line release path, and says so.
// Its calls to the shared_ptr machinery must reach its own copies: the program's instrumented
// ones would check the type of a control block that carries no type information.
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

struct Counted {
  virtual ~Counted() = default;
  int value = 1;
};

__attribute__((constructor)) void release_while_watched() {
  auto shared = std::make_shared<Counted>();
  const std::weak_ptr<Counted> watching = shared;
  shared.reset();
  std::fputs(watching.expired() ? "foreign library: released\n" : "foreign library: kept\n",
             stdout);
  std::fflush(stdout);
  // Done: the program itself is not what this library is loaded to run.
  _exit(0);
}

}  // namespace
