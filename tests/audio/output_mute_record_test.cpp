#include "audio/output_mute_record.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>

#include "support_code/temp_dir.hpp"

namespace brisel::audio {
namespace {

TEST(OutputMuteRecord, ReadsBackWhatItWrites) {
  const RecordedOutput records[] = {
      {"alsa_output.pci-0000_00_1f.3.analog-stereo", {}},
      {"Lautsprecher \"Küche\"", {{0, 0.6F}}},
      {"bluez_sink.00_11", {{1, 0.5F}, {2, 1.0F}}},
  };
  for (const auto& record : records) {
    const auto text = write_output_record(record);
    const auto read = read_output_record(text);
    ASSERT_TRUE(read) << text << ": " << read.error();
    EXPECT_EQ(*read, record) << text;
  }
  EXPECT_EQ(write_output_record({"null", {}}), R"({"device":"null","muted":true})");
}

// A damaged or foreign file names nothing to undo beyond what a record can say.
TEST(OutputMuteRecord, RefusesWhatIsNotARecord) {
  const std::string long_name(1025, 'a');
  const char* const texts[] = {
      "",
      "{\"device\":\"null\",\"muted\":true",  // cut short
      "[]",
      "{}",
      R"({"device":"null","muted":true} x)",
      R"({"device":"null","device":"other","muted":true})",
      R"({"device":"null","muted":true,"also":1})",
      R"({"device":"","muted":true})",
      R"({"device":"a\nb","muted":true})",
      R"({"device":7,"muted":true})",
      R"({"device":"null"})",
      R"({"device":"null","muted":false})",
      R"({"device":"null","muted":1})",
      R"({"device":"null","muted":true,"volumes":[[0,0.5]]})",
      R"({"device":"null","volumes":[]})",
      R"({"device":"null","volumes":[[0,0.5],[1,0.5],[2,0.5],[0,0.5]]})",
      R"({"device":"null","volumes":[[3,0.5]]})",
      R"({"device":"null","volumes":[[-1,0.5]]})",
      R"({"device":"null","volumes":[[1.0,0.5]]})",
      R"({"device":"null","volumes":[[0,0]]})",
      R"({"device":"null","volumes":[[0,1.5]]})",
      R"({"device":"null","volumes":[[0,"0.5"]]})",
      R"({"device":"null","volumes":[[0,0.5,1]]})",
      R"({"device":"null","volumes":[[1,0.5],[1,0.7]]})",
  };
  for (const char* text : texts) {
    EXPECT_FALSE(read_output_record(text)) << text;
  }
  EXPECT_FALSE(read_output_record(R"({"device":")" + long_name + R"(","muted":true})"));
}

TEST(OutputMuteRecord, TheFileIsPrivateAndReplacedWhole) {
  test::TempDir dir;
  const OutputRecordFile file(dir.path() / "record");
  EXPECT_EQ(file.load(), std::nullopt);
  ASSERT_TRUE(file.save({"null", {}}));
  ASSERT_TRUE(file.save({"other", {{0, 0.25F}}}));
  struct stat info {};
  ASSERT_EQ(::stat(file.path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  EXPECT_EQ(file.load(), (RecordedOutput{"other", {{0, 0.25F}}}));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "record.tmp"));
  file.remove();
  file.remove();  // already gone: fine
  EXPECT_EQ(file.load(), std::nullopt);
  // A folder that does not exist takes no record.
  EXPECT_FALSE(OutputRecordFile(dir.path() / "missing" / "record").save({"null", {}}));
}

// Something else in the record's place is never followed, waited on or read whole.
TEST(OutputMuteRecord, LoadsOnlyASmallRegularFile) {
  test::TempDir dir;
  const auto path = dir.path() / "record";
  const OutputRecordFile file(path);
  const auto target = dir.path() / "target";
  std::ofstream(target) << R"({"device":"null","muted":true})";

  std::filesystem::create_symlink(target, path);
  EXPECT_FALSE(file.load());
  file.remove();
  EXPECT_TRUE(std::filesystem::exists(target)) << "removing the link removed what it points to";
  EXPECT_FALSE(std::filesystem::is_symlink(path));

  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_FALSE(file.load());  // returns at once: nobody writes the pipe
  file.remove();

  std::ofstream(path) << R"({"device":"null","muted":true})" << std::string(5000, ' ');
  EXPECT_FALSE(file.load());
}

// An earlier version kept the record in the runtime folder: the first start of this one moves
// it, so that its mute is still undone, and leaves nothing there.
TEST(OutputMuteRecord, ARecordOfAnEarlierVersionIsTakenOverOnce) {
  struct Case {
    const char* name;
    std::optional<std::string> earlier;  // the earlier file's text; none: no file
    std::optional<RecordedOutput> here;  // a record here already
    std::optional<RecordedOutput> after;
  };
  const std::string earlier_record = R"({"device":"speakers","muted":true})";
  const Case cases[] = {
      {"moved", earlier_record, std::nullopt, RecordedOutput{"speakers", {}}},
      {"nothing to move", std::nullopt, std::nullopt, std::nullopt},
      {"one here is newer", earlier_record, RecordedOutput{"headset", {{0, 0.5F}}},
       RecordedOutput{"headset", {{0, 0.5F}}}},
      {"a damaged one is dropped", R"({"device":"speakers"})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto earlier = dir.path() / "run" / "output-mute";
    std::filesystem::create_directories(earlier.parent_path());
    if (c.earlier) {
      std::ofstream(earlier) << *c.earlier;
    }
    const OutputRecordFile file(dir.path() / "output-mute");
    if (c.here) {
      ASSERT_TRUE(file.save(*c.here));
    }
    file.take_over(earlier);
    const auto after = file.load();
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(*after, c.after);
    EXPECT_FALSE(std::filesystem::exists(earlier));
  }

  // Not writable here: the earlier record stays for a later start.
  test::TempDir dir;
  const auto earlier = dir.path() / "output-mute";
  std::ofstream(earlier) << earlier_record;
  OutputRecordFile(dir.path() / "missing" / "output-mute").take_over(earlier);
  EXPECT_EQ(OutputRecordFile(earlier).load(), (RecordedOutput{"speakers", {}}));
}

}  // namespace
}  // namespace brisel::audio
