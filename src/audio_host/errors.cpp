/*
 * Turns the stream errors into English text for messages. Each public function switches on the
 * error's kind: the kinds with a fixed meaning return a constant and ignore the description, while
 * a backend-specific error leaves the switch and returns its description behind a common prefix.
 * The device-lost text is one constant shared by all three, so it reads the same wherever the loss
 * was noticed.
 */
#include "audio_host/errors.hpp"

#include <string_view>

namespace brisel::audio_host {
namespace {

constexpr std::string_view kDeviceNotAvailable =
    "The requested device is no longer available. For example, it has been unplugged.";
constexpr std::string_view kStreamTypeNotSupported =
    "The requested stream type is not supported by the device.";
constexpr std::string_view kStreamConfigNotSupported =
    "The requested stream configuration is not supported by the device.";

// An empty description leaves just the prefix, ending in a colon and a space.
std::string backend_specific(const std::string& description) {
  return "A backend-specific error has occurred: " + description;
}

}  // namespace

std::string format_stream_error(const StreamError& error) {
  switch (error.kind) {
    case StreamError::Kind::DeviceNotAvailable:
      return std::string(kDeviceNotAvailable);
    case StreamError::Kind::BackendSpecific:
      // Leaves the switch for the shared return below, which also serves a value outside the enum.
      break;
  }
  return backend_specific(error.description);
}

std::string error_text(const DefaultStreamConfigError& error) {
  switch (error.kind) {
    case DefaultStreamConfigError::Kind::DeviceNotAvailable:
      return std::string(kDeviceNotAvailable);
    case DefaultStreamConfigError::Kind::StreamTypeNotSupported:
      return std::string(kStreamTypeNotSupported);
    case DefaultStreamConfigError::Kind::BackendSpecific:
      break;
  }
  return backend_specific(error.description);
}

std::string error_text(const BuildStreamError& error) {
  switch (error.kind) {
    case BuildStreamError::Kind::DeviceNotAvailable:
      return std::string(kDeviceNotAvailable);
    case BuildStreamError::Kind::StreamConfigNotSupported:
      return std::string(kStreamConfigNotSupported);
    case BuildStreamError::Kind::BackendSpecific:
      break;
  }
  return backend_specific(error.description);
}

}  // namespace brisel::audio_host
