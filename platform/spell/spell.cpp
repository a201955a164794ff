/*
 * Finds an installed Hunspell dictionary for a language and answers whether words are spelt right
 * and what could replace them. A language code is looked up in a fixed table, its stems are tried
 * in a folder, and the pair of files found is opened by a Checker. Callers pass and receive UTF-8;
 * words are converted to the dictionary's own encoding on the way in and suggestions back on the
 * way out. Lookups, suggestions and added words share one Hunspell object, so each takes the
 * checker's mutex first.
 */
#include "platform/spell/spell.h"

#include <hunspell/hunspell.hxx>
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace spell {

namespace {

// Preferred dictionaries per language; any other installed variant of the
// language (xx_YY) is taken when none of these is there.
struct Language {
  const char* code;
  // Tried in this order, so the first one installed wins: with en_GB and en_AU present, "en" gives
  // en_GB.
  std::vector<const char*> stems;
};
const std::vector<Language>& table() {
  static const std::vector<Language> t = {
      {"en", {"en_US", "en_GB", "en_CA", "en_AU", "en"}},
      {"es", {"es_ES", "es", "es_MX"}},
      {"fr", {"fr_FR", "fr"}},
      {"pt", {"pt_PT", "pt_BR", "pt"}},
      {"de", {"de_DE", "de_AT", "de_CH", "de"}},
      {"ru", {"ru_RU", "ru"}},
  };
  return t;
}

// Both files must be there, as Hunspell needs the pair. With the error code, a folder that is
// missing or unreadable counts as false instead of throwing.
bool has_pair(const fs::path& folder, const std::string& stem) {
  std::error_code ec;
  return fs::is_regular_file(folder / (stem + ".aff"), ec) && fs::is_regular_file(folder / (stem + ".dic"), ec);
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// Compares with upper-case names only, which is why open() upper-cases the encoding first.
bool is_utf8(const std::string& encoding) { return encoding.empty() || encoding == "UTF-8" || encoding == "UTF8"; }

// Whole-string conversion; empty optional when a character cannot be
// represented or the input is not valid in `from`.
std::optional<std::string> convert(const std::string& text, const std::string& from, const std::string& to) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // Sized for the worst growth, since iconv is called only once. "né" is 3 bytes of UTF-8, so 20
  // are set aside; ISO-8859-1 uses 2 and leaves 18, and the string is cut to 2.
  std::string out(text.size() * 4 + 8, '\0');
  char* in_ptr = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  std::size_t r = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

const std::vector<std::string>& languages() {
  static const std::vector<std::string> codes = [] {
    std::vector<std::string> v;
    for (const auto& l : table()) v.emplace_back(l.code);
    return v;
  }();
  return codes;
}

fs::path dictionary_folder() {
  if (const char* env = std::getenv("QUORVA_HUNSPELL_DIR"); env && *env) return env;
  return "/usr/share/hunspell";
}

UnknownLanguage::UnknownLanguage(const std::string& language)
    : std::invalid_argument("no spell checker is offered for the language \"" + language + "\"") {}

MissingDictionary::MissingDictionary(const std::string& language, const fs::path& folder)
    : std::runtime_error("no dictionary for the language \"" + language + "\" is installed in " + folder.string()) {}

// Gives the path of the .aff file. A language outside the table throws, while one with nothing
// installed gives an empty path, which the Checker constructor turns into MissingDictionary.
fs::path find_dictionary(const std::string& language, const fs::path& folder) {
  auto it = std::find_if(table().begin(), table().end(), [&](const Language& l) { return language == l.code; });
  if (it == table().end()) throw UnknownLanguage(language);
  for (const char* stem : it->stems) {
    if (has_pair(folder, stem)) return folder / (std::string(stem) + ".aff");
  }
  // Another regional variant, the first in name order so the choice is stable.
  std::vector<std::string> others;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    // The underscore keeps longer codes out: "en" accepts en_ZA.aff but not eno.aff.
    if (entry.path().extension() != ".aff" || name.rfind(language + "_", 0) != 0) continue;
    std::string stem = entry.path().stem().string();
    if (has_pair(folder, stem)) others.push_back(stem);
  }
  if (others.empty()) return {};
  std::sort(others.begin(), others.end());
  return folder / (others.front() + ".aff");
}

Checker::Checker(const std::string& language, const fs::path& folder) : language_(language) {
  fs::path aff = find_dictionary(language, folder);
  if (aff.empty()) throw MissingDictionary(language, folder);
  fs::path dic = aff;
  dic.replace_extension(".dic");
  open(aff, dic);
}

// The language is named after the file here, so en_US.aff gives "en_US". The files are tested
// first because open() tests nothing itself.
Checker::Checker(const Files& files) : language_(files.aff.stem().string()) {
  std::error_code ec;
  if (!fs::is_regular_file(files.aff, ec) || !fs::is_regular_file(files.dic, ec)) {
    throw std::runtime_error("the dictionary " + files.aff.string() + " cannot be read");
  }
  open(files.aff, files.dic);
}

// Defined here, where Hunspell is a complete type, as deleting the object requires.
Checker::~Checker() = default;

void Checker::open(const fs::path& aff, const fs::path& dic) {
  hunspell_ = std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
  encoding_ = upper(hunspell_->get_dict_encoding());
}

std::optional<std::string> Checker::to_dict(const std::string& utf8) const {
  if (is_utf8(encoding_)) return utf8;
  return convert(utf8, "UTF-8", encoding_);
}

std::string Checker::from_dict(const std::string& text) const {
  if (is_utf8(encoding_)) return text;
  return convert(text, encoding_, "UTF-8").value_or(std::string());
}

// The caller must hold mutex_. An empty word counts as known; one the dictionary's encoding cannot
// express counts as unknown, since the dictionary cannot contain it.
bool Checker::spell_locked(const std::string& word) const {
  if (word.empty()) return true;
  auto w = to_dict(word);
  if (!w) return false;
  return hunspell_->spell(*w);
}

// Takes the owner's mutex because adding changes what lookups read. Words that cannot be converted
// are skipped, so they stay unknown.
void Checker::WordFrequency::load_words(const std::vector<std::string>& words) {
  std::lock_guard lock(owner_.mutex_);
  for (const auto& word : words) {
    if (word.empty()) continue;
    if (auto w = owner_.to_dict(word)) owner_.hunspell_->add(*w);
  }
}

bool Checker::known(const std::string& word) const {
  std::lock_guard lock(mutex_);
  return spell_locked(word);
}

// One lock covers the whole list, so words added meanwhile cannot affect only part of it. Order
// and duplicates are kept.
std::vector<std::string> Checker::unknown(const std::vector<std::string>& words) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& w : words) {
    if (!spell_locked(w)) out.push_back(w);
  }
  return out;
}

std::vector<std::string> Checker::known(const std::vector<std::string>& words) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& w : words) {
    if (spell_locked(w)) out.push_back(w);
  }
  return out;
}

std::vector<std::string> Checker::candidates(const std::string& word) const {
  std::lock_guard lock(mutex_);
  if (word.empty()) return {};
  auto w = to_dict(word);
  if (!w) return {};
  std::vector<std::string> out;
  for (const auto& s : hunspell_->suggest(*w)) {
    std::string u = from_dict(s);
    // A suggestion that could not be converted back comes as an empty string and is dropped.
    if (!u.empty()) out.push_back(std::move(u));
  }
  return out;
}

std::shared_ptr<Checker> make_checker(const std::string& language, const std::vector<std::string>& added,
                                      const fs::path& folder) {
  auto checker = std::make_shared<Checker>(language, folder);
  // Added before the checker is handed out, so no caller sees it without these words.
  checker->word_frequency.load_words(added);
  return checker;
}

}  // namespace spell
