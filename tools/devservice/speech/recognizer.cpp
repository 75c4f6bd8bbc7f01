#include "speech/recognizer.hpp"

#include <pocketsphinx.h>

#include <algorithm>
#include <memory>
#include <sstream>

namespace brisel::devservice::speech {
namespace {

struct ConfigFree {
  void operator()(cmd_ln_t* config) const { cmd_ln_free_r(config); }
};
struct DecoderFree {
  void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
};

bool is_plain_word(const std::string& word) {
  return !word.empty() &&
         std::ranges::all_of(word, [](char c) { return (c >= 'a' && c <= 'z') || c == '\''; });
}

std::string grammar_of(const std::vector<std::string>& words) {
  std::string grammar = "#JSGF V1.0;\ngrammar words;\npublic <utterance> = <word>+;\n<word> = ";
  for (std::size_t i = 0; i < words.size(); ++i) {
    grammar += (i ? " | " : "") + words[i];
  }
  return grammar + ";\n";
}

}  // namespace

std::expected<std::vector<std::string>, std::string> recognize_words(
    std::span<const std::int16_t> samples, std::uint32_t sample_rate,
    const std::vector<std::string>& words) {
  if (words.empty() || !std::ranges::all_of(words, is_plain_word)) {
    return std::unexpected("the word list must hold plain lower-case words");
  }
  const std::string model = BRISEL_POCKETSPHINX_MODELDIR;
  const std::string hmm = model + "/en-us/en-us";
  const std::string dict = model + "/en-us/cmudict-en-us.dict";
  const std::string rate = std::to_string(sample_rate);
  std::unique_ptr<cmd_ln_t, ConfigFree> config(
      cmd_ln_init(nullptr, ps_args(), 1, "-hmm", hmm.c_str(), "-dict", dict.c_str(), "-samprate",
                  rate.c_str(), "-logfn", "/dev/null", nullptr));
  if (!config) return std::unexpected("cannot configure the recogniser");
  std::unique_ptr<ps_decoder_t, DecoderFree> decoder(ps_init(config.get()));
  if (!decoder) return std::unexpected("cannot load the speech model");
  const std::string grammar = grammar_of(words);
  if (ps_set_jsgf_string(decoder.get(), "words", grammar.c_str()) < 0 ||
      ps_set_search(decoder.get(), "words") < 0) {
    return std::unexpected("a word is not in the dictionary");
  }
  ps_start_utt(decoder.get());
  ps_process_raw(decoder.get(), samples.data(), samples.size(), 0, 1);
  ps_end_utt(decoder.get());
  std::int32_t score = 0;
  const char* hypothesis = ps_get_hyp(decoder.get(), &score);
  std::vector<std::string> recognised;
  std::istringstream stream(hypothesis ? hypothesis : "");
  for (std::string word; stream >> word;) {
    recognised.push_back(word);
  }
  return recognised;
}

}  // namespace brisel::devservice::speech

#if defined(__SANITIZE_ADDRESS__)
// sphinxbase's grammar parser keeps a few small blocks for good; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsphinxbase.so\n"; }
#endif
