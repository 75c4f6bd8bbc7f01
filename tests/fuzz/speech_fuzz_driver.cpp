// A small stand-in for libFuzzer where the compiler has none (g++): runs the target on each
// seed file given, then on random mutations of them.
//   speech_response_fuzz [-runs=N] [-seed=S] seed-file...
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// Feeds a fuzz target, linked in under libFuzzer's usual entry point, from an ordinary main. Seeds
// are collected from the command line and run unchanged first; after that each round mutates a
// fresh copy of one seed and runs it in the same process. A crash in the target therefore ends the
// whole program.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void run_one(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

// Pieces that make mutations land on the reader's interesting paths.
constexpr std::string_view dictionary[] = {"{",
                                           "}",
                                           "[",
                                           "]",
                                           ",",
                                           ":",
                                           "\"",
                                           "null",
                                           "true",
                                           "false",
                                           "-1",
                                           "1e3",
                                           "0.5",
                                           "18446744073709551616",
                                           "\"tokens\"",
                                           "\"text\"",
                                           "\"is_final\"",
                                           "\"language\"",
                                           "\"translation_status\"",
                                           "\"original\"",
                                           "\"translation\"",
                                           "\"none\"",
                                           "\"finished\"",
                                           "\"error_code\"",
                                           "\"error_type\"",
                                           "\"error_message\"",
                                           "\"<end>\"",
                                           "\"<fin>\"",
                                           "\\u0000",
                                           "\\ud800",
                                           "\xc3\xa9",
                                           "\xed\x95\x9c",
                                           "\xff"};

// Applies one to four random edits: insert a dictionary piece, erase up to 8 bytes, overwrite a
// byte or repeat a stretch. The input is taken by value, so the caller's seed stays intact and
// edits don't pile up across rounds.
std::string mutate(std::string input, std::mt19937_64& random) {
  const int edits = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < edits; ++i) {
    // The position may equal the size, which lets a piece be appended. The other edits need an
    // existing byte and do nothing there, so an empty input can only grow through the dictionary.
    const std::size_t at = input.empty() ? 0 : random() % (input.size() + 1);
    switch (random() % 4) {
      case 0:
        input.insert(at, dictionary[random() % std::size(dictionary)]);
        break;
      case 1:
        if (at < input.size()) input.erase(at, 1 + random() % 8);
        break;
      case 2:
        if (at < input.size()) input[at] = static_cast<char>(random());
        break;
      default:
        // Repeats up to 31 bytes in place: "abcdef" at 2 with length 3 becomes "abcdecdef". substr
        // makes a copy first, so the string isn't inserting from its own changing buffer.
        if (at < input.size()) input.insert(at, input.substr(at, random() % 32));
    }
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 100'000;
  std::uint64_t seed = 1;
  std::vector<std::string> seeds;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("-runs=")) {
      runs = std::stol(std::string(arg.substr(6)));
    } else if (arg.starts_with("-seed=")) {
      seed = std::stoull(std::string(arg.substr(6)));
    } else if (!arg.starts_with("-")) {
      // Binary mode keeps the seed's bytes exactly as stored, without line-ending conversion.
      std::ifstream file{std::string(arg), std::ios::binary};
      seeds.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
  }
  // Guarantees at least one seed, which the modulo in the loop below needs to avoid dividing by
  // zero.
  if (seeds.empty()) seeds.emplace_back(R"({"tokens":[{"text":"a","is_final":true}]})");
  for (const auto& input : seeds) run_one(input);
  // The generator's sequence is fixed by the C++ standard, so the same seed number, files and file
  // order repeat the same mutations.
  std::mt19937_64 random(seed);
  // Takes the seeds in turn: with three of them, rounds 0, 3 and 6 all start from the first. With
  // -runs=0 only the unchanged seeds are run.
  for (long i = 0; i < runs; ++i) {
    run_one(mutate(seeds[static_cast<std::size_t>(i) % seeds.size()], random));
  }
  std::cout << "speech_response_fuzz: " << runs << " mutated inputs, no fault\n";
  return 0;
}
