#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brisel::audio {

// What a mute changed on an output device, kept on disk from just before the change until the
// restore, so that a run of the program that ends without restoring (a crash, a kill) can be
// undone by the next one. The device is named by its lasting name: ids change when the sound
// server restarts.
struct RecordedOutput {
  std::string device;
  // Empty: the device's mute switch was turned on. Otherwise the volume elements that were set
  // to 0, each with the volume it had.
  std::vector<std::pair<std::uint32_t, float>> volumes;
  bool operator==(const RecordedOutput&) const = default;
};

// The record as text: {"device": name, "muted": true} or {"device": name, "volumes": [[element,
// volume], ...]}.
std::string write_output_record(const RecordedOutput& record);

// Reads the text strictly: nothing but those members, a device name of printable characters
// and bounded length, elements 0 to 2 at most once each, volumes above 0 and at most 1. The
// error says why the text is not a record.
std::expected<RecordedOutput, std::string> read_output_record(std::string_view text);

// The record's file: private to the user (0600 from creation), replaced whole by a rename.
class OutputRecordFile {
 public:
  explicit OutputRecordFile(std::filesystem::path path) : path_(std::move(path)) {}

  // False when the record could not be written; the previous file is then unchanged.
  bool save(const RecordedOutput& record) const;

  // None when there is no file. A file that is not a regular file of this user, is too large
  // or does not read as a record is an error, with the reason.
  [[nodiscard]] std::expected<std::optional<RecordedOutput>, std::string> load() const;

  // Removes the file (a link is removed, never what it points to); a missing file is fine.
  void remove() const;

  // Moves here, once, a record that an earlier version kept at `earlier`: read there and
  // written here unless a record that reads is here already, then removed there. One that does
  // not read as a record is removed with a line in the log; one that cannot be written here
  // stays where it is, for a later start.
  void take_over(const std::filesystem::path& earlier) const;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace brisel::audio
