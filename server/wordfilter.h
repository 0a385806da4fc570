// The chat's word filter: the words of [chat] filter_file (UTF-8, one a line; "#" starts a
// comment line). A word matches a whole word of a chat line; a word ending in "*" matches
// every word it begins ("дурак*": дурака, дураками). Matching ignores case, reads ё as е
// and the Latin letters that look like Cyrillic ones as those Cyrillic letters, so "XAM"
// and "хам" are one word. A matched word is replaced by as many asterisks as it has
// characters. Words are runs of letters and digits; everything else separates them.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

// The form a character is compared in: lower case, ё as е, Latin look-alikes as Cyrillic.
char32_t filter_fold(char32_t c);

class WordFilter {
 public:
  // Replaces the list with the file's; false with "file:line: reason" (nothing changed).
  bool load(const std::string& path, std::string* error);
  // One word, or a word with a trailing "*"; false when it is not one word.
  bool add(const std::string& word);
  std::string apply(const std::string& text) const;  // the text with matches masked
  size_t size() const { return whole_.size() + prefixes_.size(); }

 private:
  bool matches(const std::u32string& folded_word) const;
  std::unordered_set<std::u32string> whole_;
  std::vector<std::u32string> prefixes_;
};
