/*
 * Checks how recordings are packed as WAV bytes, named, stored beside history.json, pruned and
 * deleted. The WAV and path tests need no disk: small helpers put byte strings together, with
 * wrong sizes and fields where a case wants them. The fixture tests run the store functions in a
 * temporary directory, with a manual clock that entry ages are counted back from. They look at
 * both halves of a recording's state, the entry's hasAudio flag and the file in the audio folder,
 * because saving and pruning have to change the two together.
 */
#include "state/recordings.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <set>

#include "state/history_json.hpp"
#include "support/files.hpp"
#include "support/uuid.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::state {
namespace {

// The fixture's clock starts here and entry() subtracts its age from the same value, so ages are
// exact to the millisecond and do not depend on the real time.
constexpr std::int64_t start_millis = 1'700'000'000'000;

// Puts four little-endian bytes together whatever the host's byte order, highest byte first: 00 7D
// 00 00 gives 0x7D00, which is 32000. The caller must make sure that four bytes exist from `at`
// on, as the index is not checked.
std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    // Without the cast a byte of 0x80 or more could be negative as a char, and its sign bits would
    // overwrite the higher bytes already gathered.
    value = (value << 8U) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// The inverse of u32_at, lowest byte first: 16 becomes 10 00 00 00 in hex.
std::string u32_bytes(std::uint32_t value) {
  std::string out;
  for (unsigned shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xFFU));
  }
  return out;
}

// The size is a separate argument so that a case can declare one that does not match the body. No
// padding is added either: a body of odd size has to bring its own extra byte.
std::string chunk(std::string_view id, std::string_view body, std::uint32_t size) {
  return std::string(id) + u32_bytes(size) + std::string(body);
}

// A "fmt " body: format, channels, rate, byte rate, block align, bits.
std::string fmt_body(std::uint16_t format, std::uint16_t channels, std::uint16_t bits) {
  std::string body;
  body += static_cast<char>(format);
  // The high byte of each 16-bit field is fixed at zero, so format, channels and bits must stay
  // below 256.
  body += '\0';
  body += static_cast<char>(channels);
  body += '\0';
  // Rate, byte rate and block align keep the values of 16 kHz mono 16-bit sound whatever the
  // arguments say, so a stereo or 8-bit case differs from a valid body in one field alone.
  body += u32_bytes(16000) + u32_bytes(32000);
  // The length is given because the literal holds a zero byte, at which a plain C string would
  // end.
  body += std::string("\x02\x00", 2);
  body += static_cast<char>(bits);
  body += '\0';
  return body;
}

// The RIFF size is left at 0. The accepted cases below therefore also show that the parser does
// not hold the file to that field.
std::string riff(std::string_view chunks) {
  return "RIFF" + u32_bytes(0) + "WAVE" + std::string(chunks);
}

TEST(WavFile, HeaderOfOneSecondAt16kHz) {
  // One second is 16000 samples of two bytes each, hence 32000 bytes; the file adds a header of
  // 44.
  const std::string pcm(32000, '\x01');
  const std::string file = build_wav(pcm, 16000);
  ASSERT_EQ(file.size(), 32044U);
  // The RIFF size leaves out its own eight bytes: 32044 - 8 = 32036. After the fmt size of 16 come
  // format 1, one channel, the rate, 16000 * 2 bytes a second, a block of 2 bytes and 16 bits.
  const std::string expected_header =
      std::string("RIFF") + u32_bytes(32036) + "WAVEfmt " + u32_bytes(16) +
      std::string("\x01\x00\x01\x00", 4) + u32_bytes(16000) + u32_bytes(32000) +
      std::string("\x02\x00\x10\x00", 4) + "data" + u32_bytes(32000);
  EXPECT_EQ(file.substr(0, 44), expected_header);
  // The byte rate lies at offset 28: 12 bytes of RIFF header, 8 of chunk header, then format,
  // channels and rate take 8 more.
  EXPECT_EQ(u32_at(file, 28), 32000U);
  EXPECT_EQ(file.substr(44), pcm);

  const auto parsed = parse_wav(file);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->sample_rate, 16000U);
  EXPECT_EQ(parsed->pcm, pcm);
}

TEST(WavFile, ParserWalksChunksAndRefusesWhatIsNotMono16BitPcm) {
  const std::string fmt = chunk("fmt ", fmt_body(1, 1, 16), 16);
  struct Case {
    std::string bytes;
    std::optional<std::string> pcm;  // none: damaged
    const char* why;
  };
  // In the odd chunk case a parser that did not step over the padding byte would look for the next
  // id one byte early. In the case of the four-byte fmt chunk, the following "data" header and its
  // body would read as a rate, a byte rate, block align 2 and 16 bits, so the chunk's own size
  // must be checked before its fields. The junk chunk's body starts at 44, and 44 + 0xFFFFFFF0
  // wraps to 28 in 32 bits, which would lead back into the file.
  const Case cases[] = {
      {riff(fmt + chunk("data", "abcd", 4)), "abcd", "plain"},
      {riff(chunk("LIST", "xyzw", 4) + fmt + chunk("data", "ab", 2)), "ab", "LIST skipped"},
      {riff(fmt + chunk("junk", std::string("x\0", 2), 1) + chunk("data", "ab", 2)), "ab",
       "odd chunk padded"},
      {riff(fmt + chunk("data", "abc", 1000)), "abc", "data cut at the end of the file"},
      {riff(chunk("fmt ", fmt_body(1, 1, 16) + "xx", 18) + chunk("data", "ab", 2)), "ab",
       "longer fmt chunk"},
      {riff(chunk("data", "ab", 2) + fmt), std::nullopt, "data before fmt"},
      {riff(chunk("fmt ", fmt_body(1, 2, 16), 16) + chunk("data", "ab", 2)), std::nullopt,
       "stereo"},
      {riff(chunk("fmt ", fmt_body(1, 1, 8), 16) + chunk("data", "ab", 2)), std::nullopt, "8-bit"},
      {riff(chunk("fmt ", fmt_body(3, 1, 16), 16) + chunk("data", "ab", 2)), std::nullopt,
       "float samples"},
      {riff(fmt), std::nullopt, "no data chunk"},
      {riff(chunk("fmt ", "\x01\x00", 16)), std::nullopt, "short fmt chunk"},
      {riff(chunk("fmt ", std::string("\x01\x00\x01\x00", 4), 4) +
            chunk("data", std::string("\x02\x00\x10\x00", 4) + "ab", 6)),
       std::nullopt, "fmt chunk whose fields run into the data chunk"},
      {riff(fmt + chunk("junk", "", 0xFFFFFFF0U) + chunk("data", "ab", 2)), std::nullopt,
       "chunk size past the end"},
      {"RIFF" + u32_bytes(0) + "WAVX" + fmt, std::nullopt, "not WAVE"},
      {"RIFX" + u32_bytes(0) + "WAVE" + fmt, std::nullopt, "not RIFF"},
      {"RIFF", std::nullopt, "four bytes"},
      {"", std::nullopt, "empty"},
      {riff("12345678").substr(0, 19), std::nullopt, "under 20 bytes"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_wav(c.bytes);
    EXPECT_EQ(parsed.has_value(), c.pcm.has_value()) << c.why;
    // The samples are compared only when both sides have them, so a wrong verdict is reported by
    // the line above instead of reading an empty optional.
    if (parsed && c.pcm) {
      EXPECT_EQ(parsed->pcm, *c.pcm) << c.why;
    }
  }
}

TEST(RecordingPath, OnlyAUuidBecomesAFileName) {
  const std::filesystem::path audio = "/data/audio";
  EXPECT_EQ(recording_path(audio, "0b8e6d1e-1c2a-4f3b-9d4e-5f6a7b8c9d0e"),
            audio / "0b8e6d1e-1c2a-4f3b-9d4e-5f6a7b8c9d0e.wav");
  // The 38-byte id is a whole UUID followed by a zero byte and an x; a check that stopped at the
  // zero would take it. The next two are one character too short and one too long.
  const std::string refused[] = {"",
                                 "..",
                                 "../history",
                                 "a/b",
                                 "/etc/passwd",
                                 std::string("0b8e6d1e-1c2a-4f3b-9d4e-5f6a7b8c9d0e\0x", 38),
                                 "0b8e6d1e-1c2a-4f3b-9d4e-5f6a7b8c9d0",
                                 "0b8e6d1e-1c2a-4f3b-9d4e-5f6a7b8c9d0ee",
                                 "0b8e6d1e/1c2a-4f3b-9d4e-5f6a7b8c9d0e",
                                 "notes.txt"};
  for (const auto& id : refused) {
    EXPECT_FALSE(recording_path(audio, id)) << id;
  }
}

// The audio folder is not created up front. A test that never calls touch() can therefore assert
// that the code under test did not make it either.
class RecordingsTest : public testing::Test {
 protected:
  test::TempDir dir;
  runtime::ManualClock clock{start_millis};
  // Built from dir, so dir has to stay declared before it.
  std::filesystem::path audio = dir.path() / "audio";

  // Only the store in memory gets the entries. history.json does not exist until the code under
  // test saves it.
  HistoryStore store_with(std::vector<HistoryEntry> entries) {
    return HistoryStore{dir.path() / "history.json", audio,   std::move(entries), {}, std::nullopt,
                        HistoryRetention::forever,   nullptr, std::nullopt};
  }

  // A larger age means an older entry. The flag has_audio is set without making a file; a test
  // that needs both calls touch() as well.
  HistoryEntry entry(std::int64_t age_millis, bool failed = false, bool has_audio = true) {
    HistoryEntry made;
    made.id = support::new_uuid_v4();
    made.createdAt = static_cast<std::uint64_t>(start_millis - age_millis);
    made.failed = failed;
    made.hasAudio = has_audio;
    return made;
  }

  // The content is no WAV file, which is enough here: pruning and reading an entry's recording do
  // not parse it.
  void touch(const std::string& name) {
    std::filesystem::create_directories(audio);
    std::ofstream(audio / name) << "x";
  }

  bool exists(const std::string& name) const { return std::filesystem::exists(audio / name); }
};

TEST_F(RecordingsTest, SavingWritesAPrivateFileAndMarksTheEntry) {
  const HistoryEntry stored = entry(0, false, false);
  HistoryCell history(std::make_shared<HistoryStore>(store_with({stored})));
  const std::string pcm(3200, '\x02');

  // A rate of 8000 instead of the usual 16000 would expose a header written with a fixed rate.
  const auto saved = save_recording_wav(history, true, stored.id, pcm, 8000, clock);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->hasAudio);
  const auto path = audio / (stored.id + ".wav");
  EXPECT_EQ(support::read_file(path).value_or(""), build_wav(pcm, 8000));
  // Compared for equality, so a single group or other bit fails the test.
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Read back from disk, because the returned entry alone would not show that the flag was saved.
  const auto file = read_history_file(support::read_file(dir.path() / "history.json").value());
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->entries.at(0).hasAudio);

  history.with([&](HistoryStore& store) {
    EXPECT_EQ(read_entry_recording(store, stored.id), build_wav(pcm, 8000));
  });
}

// What is already at the path (a file of another mode, a link to a file elsewhere) is
// replaced by a new private file, never written into.
TEST_F(RecordingsTest, SavingReplacesWhatIsAtThePathWithANewPrivateFile) {
  const HistoryEntry stored = entry(0, false, false);
  HistoryCell history(std::make_shared<HistoryStore>(store_with({stored})));
  const auto elsewhere = dir.path() / "elsewhere.txt";
  std::ofstream(elsewhere) << "someone else's";
  // The read bit for others is a marker: had the save followed the link and made its target
  // private, the last check would find the bit gone.
  std::filesystem::permissions(elsewhere, std::filesystem::perms::owner_read |
                                              std::filesystem::perms::owner_write |
                                              std::filesystem::perms::others_read);
  std::filesystem::create_directories(audio);
  const auto path = audio / (stored.id + ".wav");
  std::filesystem::create_symlink(elsewhere, path);

  ASSERT_TRUE(save_recording_wav(history, true, stored.id, "abcd", 16000, clock));
  // This has to be checked on its own, since read_file and status below would give the same
  // results through a link.
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(support::read_file(path).value_or(""), build_wav("abcd", 16000));
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(support::read_file(elsewhere).value_or(""), "someone else's");
  EXPECT_NE(std::filesystem::status(elsewhere).permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);
}

TEST_F(RecordingsTest, NothingIsSavedWithoutKeepAudioAudioOrAStoredEntry) {
  const HistoryEntry stored = entry(0, false, false);
  HistoryCell history(std::make_shared<HistoryStore>(store_with({stored})));
  EXPECT_FALSE(save_recording_wav(history, false, stored.id, "abcd", 16000, clock));
  // Empty sound is no failure: the stored entry comes back, but unmarked.
  const auto empty = save_recording_wav(history, true, stored.id, "", 16000, clock);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->hasAudio);
  EXPECT_FALSE(save_recording_wav(history, true, support::new_uuid_v4(), "abcd", 16000, clock))
      << "retention never stores no entry";
  // None of the three calls may leave a trace, not even the one that returned an entry.
  EXPECT_FALSE(std::filesystem::exists(audio));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "history.json"));
}

TEST_F(RecordingsTest, AnEntryWithABadIdNeverReachesTheFileSystem) {
  HistoryEntry odd = entry(0, false, false);
  odd.id = "../../escape";
  HistoryCell history(std::make_shared<HistoryStore>(store_with({odd})));
  // The entry is still returned, unmarked, so a bad id costs the recording but not the entry.
  const auto saved = save_recording_wav(history, true, odd.id, "abcd", 16000, clock);
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->hasAudio);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "escape.wav"));
  // This is where the id would lead: from the audio folder, "../.." goes up past the temporary
  // directory.
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape.wav"));

  history.with([&](HistoryStore& store) {
    // Forced on so that a missing flag can no longer be the reason why the read gives nothing.
    store.entries[0].hasAudio = true;
    EXPECT_FALSE(read_entry_recording(store, odd.id));
  });
}

TEST_F(RecordingsTest, ReadingNeedsHasAudioAndAReadableFile) {
  // One entry has a file but no flag, one a flag but no file, and the last has both; only that one
  // can be read.
  const HistoryEntry without = entry(0, false, false);
  const HistoryEntry gone = entry(0);
  const HistoryEntry kept = entry(0);
  touch(without.id + ".wav");
  touch(kept.id + ".wav");
  const auto store = store_with({without, gone, kept});
  EXPECT_FALSE(read_entry_recording(store, without.id));
  EXPECT_FALSE(read_entry_recording(store, gone.id));
  EXPECT_FALSE(read_entry_recording(store, support::new_uuid_v4()));
  EXPECT_EQ(read_entry_recording(store, kept.id), "x");
}

TEST_F(RecordingsTest, PruningKeepsFortyRecentAndAllFailedRecordings) {
  std::vector<HistoryEntry> entries;
  for (int i = 0; i < 41; ++i) {
    // The ages run from 0 to 40 seconds, newest first, so age plays no part and only the count of
    // forty can drop the entry at index 40.
    entries.push_back(entry(i * 1000));
  }
  for (const auto& made : entries) {
    touch(made.id + ".wav");
  }
  auto store = store_with(entries);
  prune_audio_files(store, clock);
  for (std::size_t i = 0; i < 40; ++i) {
    EXPECT_TRUE(store.entries[i].hasAudio);
    EXPECT_TRUE(exists(entries[i].id + ".wav"));
  }
  EXPECT_FALSE(store.entries[40].hasAudio);
  EXPECT_FALSE(exists(entries[40].id + ".wav"));

  // All 45 failed recordings stay although they exceed forty, and they use up the places of the
  // others: the ordinary entry at the end is only 1 ms old, newer than 44 of them, and still loses
  // its flag. None of these entries has a file, so pruning goes by the entries alone.
  std::vector<HistoryEntry> failed;
  for (int i = 0; i < 45; ++i) {
    failed.push_back(entry(i * 1000, true));
  }
  failed.push_back(entry(1));
  store = store_with(failed);
  prune_audio_files(store, clock);
  for (std::size_t i = 0; i < 45; ++i) {
    EXPECT_TRUE(store.entries[i].hasAudio);
  }
  EXPECT_FALSE(store.entries[45].hasAudio) << "failed recordings fill the forty";
}

// A crash (or power loss) between saving the history and removing the files must never leave
// an entry whose recording is gone: history.json drops the recording before its file goes.
TEST_F(RecordingsTest, PruningSavesTheHistoryBeforeRemovingFiles) {
  std::vector<HistoryEntry> entries;
  for (int i = 0; i < 41; ++i) {
    entries.push_back(entry(i * 1000));
    touch(entries.back().id + ".wav");
  }
  touch("stray.wav");
  auto store = store_with(entries);
  // The file system's own record of what happened, in order.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Watched from here on, after the files were made, so setup leaves no events. Saving the history
  // shows up as a move onto its name, and both watches share one queue, which keeps the order
  // across the two folders.
  ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_MOVED_TO), 0);
  ASSERT_GE(::inotify_add_watch(watch, audio.c_str(), IN_DELETE), 0);

  prune_audio_files(store, clock);
  std::vector<std::string> changes;
  alignas(inotify_event) std::array<char, 4096> buffer{};
  // If nothing was queued the read returns -1 at once instead of waiting; the loop is then skipped
  // and the count check fails.
  const auto got = ::read(watch, buffer.data(), buffer.size());
  for (ssize_t at = 0; at < got;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
    changes.emplace_back(event->len > 0 ? event->name : "");
    // Events vary in size: len is the space taken by the name with its padding, and the next event
    // starts after it.
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  ::close(watch);
  ASSERT_EQ(changes.size(), 3U);
  EXPECT_EQ(changes[0], "history.json");
  // Compared as a set because the order in which the two files go does not matter, only that both
  // go after the history.
  EXPECT_EQ((std::set<std::string>{changes[1], changes[2]}),
            (std::set<std::string>{entries[40].id + ".wav", "stray.wav"}));
  const auto saved = read_history_file(support::read_file(dir.path() / "history.json").value());
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->entries[39].hasAudio);
  EXPECT_FALSE(saved->entries[40].hasAudio);
}

TEST_F(RecordingsTest, PruningDropsOldRecordingsAndStrayFiles) {
  // There are only three entries, far below forty, so 25 hours of age is what drops this one.
  const HistoryEntry old = entry(25LL * 3600 * 1000);
  const HistoryEntry recent = entry(1000);
  HistoryEntry named = entry(0);
  // Not a UUID, so recording_path would refuse it, yet pruning must still match a file in the
  // folder to this entry.
  named.id = "abc";
  for (const auto* made : {&old, &recent}) {
    touch(made->id + ".wav");
  }
  touch("notes.txt");
  touch("abc.wav.wav");
  touch(support::new_uuid_v4() + ".wav");
  std::filesystem::create_directories(audio / "folder");

  auto store = store_with({old, recent, named});
  prune_audio_files(store, clock);
  EXPECT_FALSE(store.entries[0].hasAudio);
  EXPECT_FALSE(exists(old.id + ".wav"));
  EXPECT_TRUE(exists(recent.id + ".wav"));
  EXPECT_FALSE(exists("notes.txt"));
  EXPECT_TRUE(exists("abc.wav.wav")) << "an entry with hasAudio has the id abc";
  EXPECT_TRUE(exists("folder"));
  // The recent recording, abc.wav.wav and the folder: pruning removes stray files but leaves
  // directories alone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(audio),
                          std::filesystem::directory_iterator()),
            3);

  // With the flag cleared no entry claims the file any more, and the same name is now a stray.
  store.entries[2].hasAudio = false;
  prune_audio_files(store, clock);
  EXPECT_FALSE(exists("abc.wav.wav"));
}

TEST_F(RecordingsTest, DeletingIgnoresMissingFilesAndRefusesBadIds) {
  const std::string id = support::new_uuid_v4();
  touch(id + ".wav");
  delete_recording(audio, id);
  EXPECT_FALSE(exists(id + ".wav"));
  delete_recording(audio, id);  // already gone: no error

  // Put exactly where "../keep" leads from the audio folder, so a delete that followed the id
  // would hit it.
  std::ofstream(dir.path() / "keep.wav") << "x";
  delete_recording(audio, "../keep");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "keep.wav"));
}

}  // namespace
}  // namespace brisel::state
