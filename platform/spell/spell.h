#pragma once
// The spell checker: one Hunspell dictionary of a language the program
// offers, plus the words the user added. Safe to share between threads.
//
//   auto checker = std::make_shared<spell::Checker>("en");
//   checker->word_frequency.load_words(g.added.get());
//   if (!checker->known(word)) offer(checker->candidates(word));

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class Hunspell;

namespace spell {

// The language codes a checker can be made for, in the settings' order.
const std::vector<std::string>& languages();

// Where installed dictionaries are looked for: $QUORVA_HUNSPELL_DIR when set,
// otherwise /usr/share/hunspell.
std::filesystem::path dictionary_folder();

// The .aff file for `language` in `folder`; empty when none is installed.
// Throws UnknownLanguage for a code the program does not offer.
std::filesystem::path find_dictionary(const std::string& language, const std::filesystem::path& folder);

class UnknownLanguage : public std::invalid_argument {
 public:
  explicit UnknownLanguage(const std::string& language);
};

class MissingDictionary : public std::runtime_error {
 public:
  MissingDictionary(const std::string& language, const std::filesystem::path& folder);
};

class Checker {
 public:
  // The installed dictionary of `language` ("en", "es", "fr", "pt", "de",
  // "ru"). Throws UnknownLanguage or MissingDictionary.
  explicit Checker(const std::string& language, const std::filesystem::path& folder = dictionary_folder());
  // A dictionary given by its two files (tests use small ones).
  struct Files {
    std::filesystem::path aff, dic;
  };
  explicit Checker(const Files& files);
  ~Checker();
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  // The user's own words: made known for the life of this checker.
  class WordFrequency {
   public:
    void load_words(const std::vector<std::string>& words);

   private:
    friend class Checker;
    explicit WordFrequency(Checker& owner) : owner_(owner) {}
    Checker& owner_;
  };
  WordFrequency word_frequency{*this};

  // An empty word counts as known: there is nothing to correct.
  bool known(const std::string& word) const;
  // Those of `words` that the checker does not know, in their order.
  std::vector<std::string> unknown(const std::vector<std::string>& words) const;
  std::vector<std::string> known(const std::vector<std::string>& words) const;
  // Candidate corrections of `word`, best first; possibly none.
  std::vector<std::string> candidates(const std::string& word) const;

  // The language code, or the .aff file's stem for a checker made from files.
  const std::string& language() const { return language_; }

 private:
  void open(const std::filesystem::path& aff, const std::filesystem::path& dic);
  // Words cross the interface as UTF-8; the dictionary may use another set.
  // Empty optional when the word has a character the dictionary's set lacks.
  std::optional<std::string> to_dict(const std::string& utf8) const;
  std::string from_dict(const std::string& text) const;
  bool spell_locked(const std::string& word) const;

  std::string language_;
  std::string encoding_;  // the dictionary's, upper case
  mutable std::mutex mutex_;  // Hunspell itself is not thread-safe
  std::unique_ptr<Hunspell> hunspell_;
};

// A checker for `language` that also knows the user's `added` words: the
// one login, the settings and "Add word to dictionary." build. Reading a
// dictionary takes a tenth to half a second: keep it off the UI thread.
std::shared_ptr<Checker> make_checker(const std::string& language, const std::vector<std::string>& added,
                                      const std::filesystem::path& folder = dictionary_folder());

}  // namespace spell
