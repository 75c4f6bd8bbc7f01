// brisel-devservice: the maker's service API (and the modules' endpoints) on 127.0.0.1.
//
//   brisel-devservice [--port N] [--api-key KEY] [--token-lifetime SECONDS]
//                     [--cert chain.pem --private-key key.pem]
//
// --port 0 (the default) picks a free port. The first line on standard output is
// "listening 127.0.0.1:PORT"; with a certificate a second line "https 127.0.0.1:PORT" names the
// https listener of the service API. SIGINT or SIGTERM stops the service.
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "api_routes.hpp"
#include "control_routes.hpp"
#include "http_server.hpp"
#include "modules.hpp"
#include "support/build_settings.hpp"

namespace {

using brisel::devservice::ServiceConfig;

ServiceConfig default_config() {
  ServiceConfig config;
  config.api_key = std::string(brisel::support::build_settings.service_key);
  config.user_agent = "ParlwiseBrisel/" + std::string(brisel::support::build_settings.version);
  return config;
}

struct Options {
  std::uint16_t port = 0;
  ServiceConfig config = default_config();
};

bool parse_options(int argc, char** argv, Options& options) {
  brisel::devservice::CertificateFiles certificate;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc) {
      return false;
    }
    const std::string value = argv[++i];
    try {
      if (flag == "--port") {
        const auto port = std::stoul(value);
        if (port > 65535) {
          return false;
        }
        options.port = static_cast<std::uint16_t>(port);
      } else if (flag == "--api-key") {
        options.config.api_key = value;
      } else if (flag == "--token-lifetime") {
        options.config.token_lifetime_seconds = std::stoll(value);
      } else if (flag == "--cert") {
        certificate.chain = value;
      } else if (flag == "--private-key") {
        certificate.private_key = value;
      } else {
        return false;
      }
    } catch (const std::exception&) {
      return false;
    }
  }
  if (certificate.chain.empty() != certificate.private_key.empty()) {
    return false;  // --cert and --private-key go together
  }
  if (!certificate.chain.empty()) {
    options.config.certificate = std::move(certificate);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  namespace dev = brisel::devservice;
  Options options;
  if (!parse_options(argc, argv, options)) {
    std::cerr << "usage: brisel-devservice [--port N] [--api-key KEY] [--token-lifetime SECONDS]\n"
                 "                         [--cert chain.pem --private-key key.pem]\n";
    return 2;
  }
  try {
    dev::asio::io_context context;
    dev::ServiceState state(options.config);
    dev::Router router;
    dev::register_control_routes(router, state);
    dev::register_api_routes(router, state);
    dev::register_modules(router, state);
    dev::HttpServer server(context, router, state);
    state.port = server.listen(options.port);
    state.refuse_connections = [&server](std::chrono::milliseconds ms) { server.refuse_for(ms); };
    std::cout << "listening 127.0.0.1:" << state.port << std::endl;
    if (const auto& certificate = options.config.certificate) {
      // The service API over https too, so that a client's certificate checks run.
      std::cout << "https 127.0.0.1:" << server.listen_tls(*certificate) << std::endl;
    }
    dev::asio::signal_set signals(context, SIGINT, SIGTERM);
    signals.async_wait([&context](auto, int) { context.stop(); });
    context.run();
  } catch (const std::exception& error) {
    std::cerr << "brisel-devservice: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
