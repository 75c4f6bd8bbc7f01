// The speech side of the development service as a program of its own:
//   brisel-speechservice [--port N] [--key KEY] [--cert chain.pem --private-key key.pem]
//                        [--scripts scripts.json]
// Listens on 127.0.0.1 (port 0 picks a free port), prints "listening 127.0.0.1:PORT" and
// serves until it receives SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string_view>

#include "speechservice/server.hpp"
#include "support/files.hpp"

namespace {

using brisel::devservice::speech::ServerOptions;

int usage(std::string_view why) {
  std::cerr << "brisel-speechservice: " << why << "\n"
            << "usage: brisel-speechservice [--port N] [--key KEY] [--cert chain.pem "
               "--private-key key.pem] [--scripts scripts.json]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  ServerOptions options;
  std::optional<std::string> certificate;
  std::optional<std::string> private_key;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc) return usage("missing value after " + std::string(flag));
    const std::string value = argv[++i];
    if (flag == "--port") {
      options.port = static_cast<std::uint16_t>(std::stoul(value));
    } else if (flag == "--key") {
      options.api_key = value;
    } else if (flag == "--cert") {
      certificate = value;
    } else if (flag == "--private-key") {
      private_key = value;
    } else if (flag == "--scripts") {
      const auto text = brisel::support::read_file(value);
      if (!text) return usage("cannot read " + value);
      auto scripts = brisel::devservice::speech::read_scripts(*text);
      if (!scripts) return usage(value + ": " + scripts.error());
      options.scripts = std::move(*scripts);
    } else {
      return usage("unknown flag " + std::string(flag));
    }
  }
  if (certificate.has_value() != private_key.has_value()) {
    return usage("--cert and --private-key go together");
  }
  if (certificate) options.tls = brisel::devservice::speech::TlsFiles{*certificate, *private_key};

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread starts

  auto server = brisel::devservice::speech::SpeechServer::start(std::move(options));
  if (!server) {
    std::cerr << "brisel-speechservice: " << server.error() << "\n";
    return 1;
  }
  std::cout << "listening 127.0.0.1:" << (*server)->port() << std::endl;
  int received = 0;
  sigwait(&signals, &received);
  (*server)->stop();
  return 0;
}
