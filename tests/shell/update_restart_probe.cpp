// The restart test's stand-in for the program, built as two versions (BRISEL_PROBE_VERSION). It
// takes the single-instance guard as the program does and says so with its version and process
// id. The old version then verifies a signed package with the updater's check, writes it over
// its own executable and restarts into it with the program's restart, saying what happened at
// each step. Then it serves knocks on the guard until it is stopped. Test settings come from the
// environment: XDG_RUNTIME_DIR (the guard's folder), BRISEL_PROBE_PACKAGE (the package file,
// offered under its own name), BRISEL_PROBE_SIGNATURE (its signature file) and BRISEL_PROBE_KEY.
#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <variant>

#include "shell/gtk/single_instance.hpp"
#include "shell/gtk/update_restart.hpp"
#include "shell/update_install.hpp"
#include "support/files.hpp"
#include "update/minisign.hpp"
#include "update/package_verify.hpp"

namespace {

using brisel::shell::gtk::SingleInstance;

void say(const std::string& line) { std::cout << line << std::endl; }

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Verifies, installs and restarts; returns only when one of them failed.
void update(const std::filesystem::path& executable, SingleInstance& guard) {
  namespace update = brisel::update;
  const std::filesystem::path package_file = environment("BRISEL_PROBE_PACKAGE");
  const auto package = brisel::support::read_file(package_file);
  const auto signature_file = brisel::support::read_file(environment("BRISEL_PROBE_SIGNATURE"));
  const auto key = update::read_public_key(environment("BRISEL_PROBE_KEY"));
  if (!package || !signature_file || !key) {
    say("no update to install");
    return;
  }
  const auto signature = update::read_signature(*signature_file);
  const std::string url = "https://updates.invalid/download/" + package_file.filename().string();
  if (auto verified = signature ? update::verify_package(*key, *signature, url, *package)
                                : std::expected<void, std::string>(std::unexpect, "unreadable");
      !verified) {
    say("refused: " + verified.error());
    return;
  }
  if (auto installed = brisel::shell::install_executable(executable, *package); !installed) {
    say("install failed: " + installed.error());
    return;
  }
  say("installed");
  say("restart failed: " + brisel::shell::gtk::restart_into(executable, &guard));
}

}  // namespace

int main() {
  const std::string version = BRISEL_PROBE_VERSION;
  // As the program does: found at start, before anything replaces the file.
  const auto executable = brisel::shell::current_executable();
  auto acquired =
      SingleInstance::acquire(SingleInstance::default_socket_path(), [] { say("knocked"); });
  if (std::holds_alternative<SingleInstance::AnotherInstanceRuns>(acquired)) {
    say("version " + version + " found another instance");
    return 3;
  }
  if (const auto* failed = std::get_if<SingleInstance::Failed>(&acquired)) {
    say("version " + version + " has no guard: " + failed->message);
    return 4;
  }
  auto& guard = *std::get<SingleInstance::Acquired>(acquired);
  say("version " + version + " pid " + std::to_string(::getpid()) + " holds the guard");
  if (version == "1.0.0") update(executable, guard);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
