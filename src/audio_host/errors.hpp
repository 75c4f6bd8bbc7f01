#pragma once

#include <string>

namespace brisel::audio_host {

// Error of a running stream.
struct StreamError {
  enum class Kind { DeviceNotAvailable, BackendSpecific };
  Kind kind = Kind::BackendSpecific;
  std::string description;  // for BackendSpecific
};

// Error while reading a device's current input format.
struct DefaultStreamConfigError {
  enum class Kind { DeviceNotAvailable, StreamTypeNotSupported, BackendSpecific };
  Kind kind = Kind::BackendSpecific;
  std::string description;  // for BackendSpecific
};

// Error while building a stream.
struct BuildStreamError {
  enum class Kind { DeviceNotAvailable, StreamConfigNotSupported, BackendSpecific };
  Kind kind = Kind::BackendSpecific;
  std::string description;  // for BackendSpecific
};

// The fixed English texts of the errors; callers embed them in their own messages.
std::string format_stream_error(const StreamError& error);
std::string error_text(const DefaultStreamConfigError& error);
std::string error_text(const BuildStreamError& error);

}  // namespace brisel::audio_host
