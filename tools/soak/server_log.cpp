/*
 * Follows a growing log by byte offset: take() reads what was appended, joins it to the unfinished
 * line kept from the call before, and has classify() sort the complete lines. The counts restart
 * with each take(), while the kinds and the kept texts build up over the run.
 */
#include "server_log.h"

#include <fstream>

static const size_t MAX_KEPT = 20;

// What the server says when it refuses on purpose, at whatever level it logs it.
static const struct {
  const char* text;
  const char* kind;
} REFUSALS[] = {
    {"refused, too many connections", "connections"},
    {"flooding, dropping", "flood"},
    {"line longer than", "long line"},
    {"output queue passed", "slow reader"},
    {"greeting too often", "greetings"},
    {"new guest ids too often", "new guest ids"},
    {"sign-in rate limit", "sign-ins"},
    {"too many wrong passwords", "wrong passwords (limit)"},
    {"wrong password for", "wrong password"},
    {"registration refused", "registration"},
};

LogWatch::LogWatch(std::string path, bool from_start) : path_(std::move(path)) {
  if (from_start) return;
  std::ifstream in(path_, std::ios::ate);
  if (in) offset_ = (long long)in.tellg();
}

// "2024-05-01 18:30:12 warn  text" or, under the journal, "<4>warn  text".
static std::string level_of(const std::string& line, size_t* text_at) {
  // A timestamp and its space fill 20 characters, so in the dated form the level is at 20..24 and
  // the text at 26; a '<' with no '>' makes at 0 (npos + 1).
  size_t at = line[0] == '<' ? line.find('>') + 1 : 20;
  if (at == 0 || at + 5 > line.size()) return "";
  *text_at = at + 6;
  return line.substr(at, 5);
}

void LogWatch::classify(const std::string& line) {
  size_t text_at = 0;
  std::string level = level_of(line, &text_at);
  // Refusals are matched before the level is looked at, so one logged at warn is not also counted
  // as an error.
  for (const auto& r : REFUSALS) {
    if (line.find(r.text, text_at) == std::string::npos) continue;
    counts_.refusals++;
    kinds_[r.kind]++;
    return;
  }
  if (level != "warn " && level != "error") return;
  counts_.errors++;
  if (unexpected_.size() < MAX_KEPT) unexpected_.push_back(line);
}

LogCounts LogWatch::take() {
  std::ifstream in(path_, std::ios::binary);
  in.seekg(offset_);
  std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  offset_ += (long long)chunk.size();
  partial_ += chunk;
  size_t start = 0, lf;
  while ((lf = partial_.find('\n', start)) != std::string::npos) {
    classify(partial_.substr(start, lf - start));
    start = lf + 1;
  }
  partial_.erase(0, start);
  LogCounts out = counts_;
  counts_ = LogCounts();
  return out;
}
