#include "speech/recognizer.hpp"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <sstream>

namespace brisel::devservice::speech {
namespace {

struct ConfigFree {
  void operator()(cmd_ln_t* config) const { cmd_ln_free_r(config); }
};
struct DecoderFree {
  void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
};
using Decoder = std::unique_ptr<ps_decoder_t, DecoderFree>;

const std::string model_dir = BRISEL_POCKETSPHINX_MODELDIR;
const std::string acoustic_model = model_dir + "/en-us/en-us";
const std::string dictionary = model_dir + "/en-us/cmudict-en-us.dict";
const std::string language_model = model_dir + "/en-us/en-us.lm.bin";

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

// The recogniser's log is one stream for the whole process, and a decoder given a log file
// closes the one before and opens its own: on several threads at once that closes a stream that
// another is writing to. The log is turned off once instead, and decoders are given none.
void silence_recognizer_log() {
  static std::once_flag once;
  std::call_once(once, [] { err_set_logfp(nullptr); });
}

// A decoder of the acoustic model and dictionary; with `lm`, searching that language model.
std::expected<Decoder, std::string> make_decoder(std::uint32_t sample_rate, const char* lm) {
  silence_recognizer_log();
  const std::string rate = std::to_string(sample_rate);
  std::unique_ptr<cmd_ln_t, ConfigFree> config(
      lm ? cmd_ln_init(nullptr, ps_args(), 1, "-hmm", acoustic_model.c_str(), "-dict",
                       dictionary.c_str(), "-lm", lm, "-samprate", rate.c_str(), nullptr)
         : cmd_ln_init(nullptr, ps_args(), 1, "-hmm", acoustic_model.c_str(), "-dict",
                       dictionary.c_str(), "-samprate", rate.c_str(), nullptr));
  if (!config) return std::unexpected("cannot configure the recogniser");
  Decoder decoder(ps_init(config.get()));
  if (!decoder) return std::unexpected("cannot load the speech model");
  return decoder;
}

// One utterance through the decoder's current search.
std::vector<std::string> decode(ps_decoder_t* decoder, std::span<const std::int16_t> samples) {
  ps_start_utt(decoder);
  ps_process_raw(decoder, samples.data(), samples.size(), 0, 1);
  ps_end_utt(decoder);
  std::int32_t score = 0;
  const char* hypothesis = ps_get_hyp(decoder, &score);
  std::vector<std::string> recognised;
  std::istringstream stream(hypothesis ? hypothesis : "");
  for (std::string word; stream >> word;) {
    recognised.push_back(word);
  }
  return recognised;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> recognize_words(
    std::span<const std::int16_t> samples, std::uint32_t sample_rate,
    const std::vector<std::string>& words) {
  if (words.empty() || !std::ranges::all_of(words, is_plain_word)) {
    return std::unexpected("the word list must hold plain lower-case words");
  }
  auto decoder = make_decoder(sample_rate, nullptr);
  if (!decoder) return std::unexpected(decoder.error());
  const std::string grammar = grammar_of(words);
  if (ps_set_jsgf_string(decoder->get(), "words", grammar.c_str()) < 0 ||
      ps_set_search(decoder->get(), "words") < 0) {
    return std::unexpected("a word is not in the dictionary");
  }
  return decode(decoder->get(), samples);
}

namespace {

// The free-speech decoder, loaded once and used by one recognition at a time.
struct SharedDecoder {
  std::mutex mutex;
  Decoder decoder;
  std::uint32_t rate = 0;

  // Under `mutex`: the decoder for this rate, loading it when needed.
  std::expected<ps_decoder_t*, std::string> for_rate(std::uint32_t sample_rate) {
    if (!decoder || rate != sample_rate) {
      auto made = make_decoder(sample_rate, language_model.c_str());
      if (!made) return std::unexpected(made.error());
      decoder = std::move(*made);
      rate = sample_rate;
    }
    return decoder.get();
  }
};

SharedDecoder& shared_decoder() {
  static SharedDecoder shared;
  return shared;
}

}  // namespace

std::expected<void, std::string> prepare_speech_recognition(std::uint32_t sample_rate) {
  SharedDecoder& shared = shared_decoder();
  const std::lock_guard lock(shared.mutex);
  auto decoder = shared.for_rate(sample_rate);
  if (!decoder) return std::unexpected(decoder.error());
  return {};
}

std::expected<std::vector<std::string>, std::string> recognize_speech(
    std::span<const std::int16_t> samples, std::uint32_t sample_rate) {
  SharedDecoder& shared = shared_decoder();
  const std::lock_guard lock(shared.mutex);
  auto decoder = shared.for_rate(sample_rate);
  if (!decoder) return std::unexpected(decoder.error());
  auto recognised = decode(*decoder, samples);
  // Fillers ("<sil>", "[noise]") are no words; "word(2)" names a second pronunciation.
  std::erase_if(recognised, [](const std::string& word) {
    return word.starts_with('<') || word.starts_with('[');
  });
  for (std::string& word : recognised) {
    if (const auto variant = word.find('('); variant != 0 && variant != std::string::npos) {
      word.erase(variant);
    }
  }
  return recognised;
}

}  // namespace brisel::devservice::speech

#if defined(__SANITIZE_ADDRESS__)
// sphinxbase's grammar parser keeps a few small blocks for good; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsphinxbase.so\n"; }
#endif
