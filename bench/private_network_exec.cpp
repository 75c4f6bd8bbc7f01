// brisel_private_network COMMAND [ARGUMENT...]: runs the command in a network of its own, as
// brisel_bench and brisel_soak run themselves, for the benchmark scripts (bench/shell_startup.sh,
// bench/idle_cpu.sh): the program they start talks to the development service's fixed port, and
// there nothing listens but what the run itself starts. Sets BRISEL_PRIVATE_NETWORK to 1 for the
// command, or, where the system allows no such network, to 0, after saying so.
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "support_code/private_network.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: brisel_private_network COMMAND [ARGUMENT...]\n";
    return 2;
  }
  const bool entered = brisel::test::enter_private_network();
  if (!entered) {
    std::cerr << "note: no network of its own; the development service's port is shared\n";
  }
  ::setenv("BRISEL_PRIVATE_NETWORK", entered ? "1" : "0", 1);
  ::execvp(argv[1], argv + 1);
  std::cerr << "brisel_private_network: could not run " << argv[1] << "\n";
  return 127;
}
