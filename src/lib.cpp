#include "lib.hpp"

#include "support/log.hpp"

namespace brisel {

int run_app() {
  support::log_line("starting");
  return 0;
}

}  // namespace brisel
