/*
 * Turns a record of a muted output device into compact JSON and back, and keeps that text in one
 * file. Saving writes a temporary file that then replaces the record; loading opens the file, vets
 * it on the open descriptor, reads a bounded amount and passes the text to the strict parser.
 * Every failure on the way in becomes a reason in words, which `take_over` logs when it drops an
 * earlier record. `OutputRecordFile` holds nothing but its path, so each load sees what is on disk
 * at that moment.
 */
#include "audio/output_mute_record.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>

#include "support/files.hpp"
#include "support/json.hpp"
#include "support/log.hpp"

namespace brisel::audio {
namespace {

using support::Json;

// A record is a few dozen bytes; anything much larger is not one.
constexpr std::size_t kMaxRecordBytes = 4096;
constexpr std::size_t kMaxDeviceNameBytes = 1024;
// Elements run from 0 to 2 and none may repeat, so a valid list has at most 3 entries.
// `kMaxVolumes` is derived from this, but the error text in `read_volumes` spells the count out
// and must be changed with it.
constexpr std::uint32_t kLastElement = 2;
constexpr std::size_t kMaxVolumes = kLastElement + 1;

bool printable_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxDeviceNameBytes) {
    return false;
  }
  return std::ranges::none_of(name, [](char c) {
    // Compared as unsigned, so the bytes of a UTF-8 name from 0x80 up pass. As a signed char they
    // would be negative and count as control characters.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

std::expected<std::pair<std::uint32_t, float>, std::string> read_volume_pair(const Json& pair) {
  if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_unsigned() ||
      !pair[1].is_number()) {
    return std::unexpected("a volume is not a pair of an element and a number");
  }
  // Read at 64 bits and narrowed only after the range check: 4294967296 is refused here, where a
  // direct 32-bit read would turn it into element 0.
  const auto element = pair[0].get<std::uint64_t>();
  const double volume = pair[1].get<double>();
  if (element > kLastElement) {
    return std::unexpected("a volume element is out of range");
  }
  // Only volumes above 0 are ever lowered, and none is above full.
  if (!std::isfinite(volume) || volume <= 0.0 || volume > 1.0) {
    return std::unexpected("a volume is out of range");
  }
  return std::pair{static_cast<std::uint32_t>(element), static_cast<float>(volume)};
}

std::expected<std::vector<std::pair<std::uint32_t, float>>, std::string> read_volumes(
    const Json& list) {
  // An empty list must fail, because empty `volumes` in a `RecordedOutput` stands for the mute
  // switch. The size is also checked before any entry is read.
  if (!list.is_array() || list.empty() || list.size() > kMaxVolumes) {
    return std::unexpected("\"volumes\" must list one to three volumes");
  }
  std::vector<std::pair<std::uint32_t, float>> volumes;
  std::set<std::uint32_t> seen;
  for (const Json& pair : list) {
    auto volume = read_volume_pair(pair);
    if (!volume) {
      return std::unexpected(volume.error());
    }
    // With [[1, 0.5], [1, 0.8]] there would be no telling which volume to put back, so the whole
    // record is refused.
    if (!seen.insert(volume->first).second) {
      return std::unexpected("a volume element is listed twice");
    }
    volumes.push_back(*volume);
  }
  return volumes;
}

// The whole content of an open file that is a regular file of this user and no larger than a
// record can be.
std::expected<std::string, std::string> read_small_regular_file(int fd) {
  struct stat info {};
  // Checked on the open descriptor, not on the path, so the file that is vetted is the very one
  // that is read, even if the path is replaced meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    return std::unexpected("not a regular file of this user");
  }
  std::string text;
  // One byte more than the limit, so that a single read can already show that a file is too large.
  char buffer[kMaxRecordBytes + 1];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the read before any data came; nothing is lost by trying again.
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(std::string("cannot read it: ") + std::strerror(errno));
    }
    if (n == 0) {
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(n));
    // Checked after each read, so a file that keeps growing cannot fill memory: the text never
    // exceeds 4096 + 4097 bytes.
    if (text.size() > kMaxRecordBytes) {
      return std::unexpected("too large for a record");
    }
  }
}

}  // namespace

std::string write_output_record(const RecordedOutput& record) {
  Json json = Json::object();
  json["device"] = record.device;
  if (record.volumes.empty()) {
    json["muted"] = true;
  } else {
    Json volumes = Json::array();
    for (const auto& [element, volume] : record.volumes) {
      volumes.push_back(Json::array({element, volume}));
    }
    json["volumes"] = std::move(volumes);
  }
  return support::write_json_compact(json);
}

std::expected<RecordedOutput, std::string> read_output_record(std::string_view text) {
  auto json = support::parse_json(text);
  if (!json) {
    return std::unexpected("not JSON: " + json.error().message);
  }
  if (!json->is_object()) {
    return std::unexpected("not an object");
  }
  for (const auto& [key, value] : json->items()) {
    if (key != "device" && key != "muted" && key != "volumes") {
      return std::unexpected("unknown member \"" + key + "\"");
    }
  }
  const auto device = json->find("device");
  // The order matters: `get_ref` may only be called once the member is known to exist and to be a
  // string.
  if (device == json->end() || !device->is_string() ||
      !printable_name(device->get_ref<const std::string&>())) {
    return std::unexpected("no usable device name");
  }
  RecordedOutput record{device->get<std::string>(), {}};
  const auto muted = json->find("muted");
  const auto volumes = json->find("volumes");
  // The two tests are equal when both members are missing or both are present; either way the kind
  // of change is unclear.
  if ((muted == json->end()) == (volumes == json->end())) {
    return std::unexpected(R"(exactly one of "muted" and "volumes" must be given)");
  }
  if (muted != json->end()) {
    if (*muted != Json(true)) {
      return std::unexpected("\"muted\" must be true");
    }
    // `volumes` stays empty, which is how the mute switch is told from lowered volumes.
    return record;
  }
  auto read = read_volumes(*volumes);
  if (!read) {
    return std::unexpected(read.error());
  }
  record.volumes = std::move(*read);
  return record;
}

bool OutputRecordFile::save(const RecordedOutput& record) const {
  auto temporary = path_;
  temporary += ".tmp";
  const auto written = support::write_file_atomically(path_, temporary, write_output_record(record),
                                                      support::FileMode::owner_only);
  if (!written) {
    support::log_line("output audio: cannot keep the record of the mute in " + path_.string() +
                      ": " + written.error().error.message());
    // A rename that happened is only not yet flushed: the record is in place.
    return written.error().step == support::AtomicWriteStep::sync_folder;
  }
  return true;
}

std::expected<std::optional<RecordedOutput>, std::string> OutputRecordFile::load() const {
  // Never follow a link, and never wait on a pipe someone put in the record's place.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file means that there is no record. Any other failure to open, such as a link
    // in its place, is an error.
    if (errno == ENOENT) {
      return std::nullopt;
    }
    return std::unexpected(std::string("cannot open it: ") + std::strerror(errno));
  }
  // The result is held until the descriptor is closed, so a failed read does not leak it.
  auto text = read_small_regular_file(fd);
  ::close(fd);
  if (!text) {
    return std::unexpected(text.error());
  }
  auto record = read_output_record(*text);
  if (!record) {
    return std::unexpected(record.error());
  }
  return std::optional<RecordedOutput>(std::move(*record));
}

void OutputRecordFile::remove() const {
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    support::log_line("output audio: cannot remove " + path_.string() + ": " +
                      std::strerror(errno));
  }
}

void OutputRecordFile::take_over(const std::filesystem::path& earlier) const {
  const OutputRecordFile old(earlier);
  const auto loaded = old.load();
  if (!loaded) {
    support::log_line("output audio: ignored the record at " + earlier.string() + ": " +
                      loaded.error());
    old.remove();
    return;
  }
  if (!*loaded) {
    return;
  }
  // A record that reads here was made by this version, after the earlier one's.
  const auto here = load();
  // A record here that fails to load counts like none and is replaced by the earlier one. One that
  // loads is kept, and the earlier one is just dropped.
  if (!(here && *here) && !save(**loaded)) {
    return;  // tried again at the next start
  }
  // Removed only once a record is in place here. If the program ends in between, both files exist,
  // and the next call finds the one here and only has to remove the other.
  old.remove();
}

}  // namespace brisel::audio
