/*
 * Masks listed words in text with asterisks. Both the list and the text pass through
 * filter_fold(), so case and look-alike letters make no difference to a comparison. load() feeds
 * add(), which sorts entries into whole words and prefixes; apply() cuts the text into runs of
 * word characters and asks matches() about each.
 */
#include "wordfilter.h"

#include <fstream>

#include "protocol.h"

// Latin letters as typed for the Cyrillic letters they look like (lower case, after
// folding): a->а b->в c->с e->е h->н k->к m->м o->о p->р t->т x->х y->у.
static const struct {
  char latin;
  char32_t cyrillic;
} LOOK_ALIKES[] = {
    {'a', U'а'}, {'b', U'в'}, {'c', U'с'}, {'e', U'е'}, {'h', U'н'}, {'k', U'к'},
    {'m', U'м'}, {'o', U'о'}, {'p', U'р'}, {'t', U'т'}, {'x', U'х'}, {'y', U'у'},
};

// Purely Latin words are converted too: "cat" ends up with Cyrillic с and а and т. That is
// harmless as long as both sides of a comparison are folded.
char32_t filter_fold(char32_t c) {
  c = proto::fold_case(c);
  if (c == U'ё') return U'е';
  for (const auto& l : LOOK_ALIKES)
    if (c == char32_t(l.latin)) return l.cyrillic;
  return c;
}

static bool word_char(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
         (c >= 0x0400 && c <= 0x04FF);  // Cyrillic
}

static std::u32string folded(const std::u32string& word) {
  std::u32string out;
  out.reserve(word.size());
  for (char32_t c : word) out.push_back(filter_fold(c));
  return out;
}

bool WordFilter::add(const std::string& word) {
  std::u32string w = proto::utf8_to_u32(word);
  // The star is taken off before the character check, so a lone "*" is refused as empty and a star
  // elsewhere as a wrong character.
  bool prefix = !w.empty() && w.back() == U'*';
  if (prefix) w.pop_back();
  if (w.empty()) return false;
  for (char32_t c : w)
    if (!word_char(c)) return false;
  if (prefix) prefixes_.push_back(folded(w));
  else whole_.insert(folded(w));
  return true;
}

bool WordFilter::load(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read filter file " + path;
    return false;
  }
  // Filled separately, so a bad line leaves the present filter in force.
  WordFilter fresh;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    number++;
    // A byte order mark would otherwise become part of the first word.
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    size_t a = line.find_first_not_of(" \t\r"), b = line.find_last_not_of(" \t\r");
    if (a == std::string::npos || line[a] == '#') continue;
    if (!fresh.add(line.substr(a, b - a + 1))) {
      *error = path + ":" + std::to_string(number) + ": one word a line (letters and digits, maybe a trailing *)";
      return false;
    }
  }
  *this = std::move(fresh);
  return true;
}

bool WordFilter::matches(const std::u32string& w) const {
  if (whole_.count(w)) return true;
  // A word shorter than the prefix compares unequal; one equal to it matches.
  for (const std::u32string& p : prefixes_)
    if (w.compare(0, p.size(), p) == 0) return true;
  return false;
}

std::string WordFilter::apply(const std::string& text) const {
  if (size() == 0) return text;
  std::u32string t = proto::utf8_to_u32(text);
  bool masked = false;
  for (size_t i = 0; i < t.size();) {
    if (!word_char(t[i])) {
      i++;
      continue;
    }
    size_t end = i;
    while (end < t.size() && word_char(t[end])) end++;
    if (matches(folded(t.substr(i, end - i)))) {
      // One star per character keeps the length, so end still marks the end of the word.
      t.replace(i, end - i, end - i, U'*');
      masked = true;
    }
    i = end;
  }
  // Unmasked text is returned as it came, without a round trip through the conversion.
  return masked ? proto::u32_to_utf8(t) : text;
}
