// Command-line words; see command_words.h.
#include "support/command_words.h"

namespace krv {

// Splits each argument on its own, so the end of an argument ends a word just as a separator does.
std::vector<std::string> CommandWords(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  for (const std::string& arg : args) {
    std::string word;
    for (const char c : arg) {
      // Without the cast, bytes above 127 would be negative where char is signed, and would
      // separate words.
      if (static_cast<unsigned char>(c) > 32) {
        word.push_back(c);
      } else if (!word.empty()) {
        words.push_back(std::move(word));
        word.clear();
      }
    }
    if (!word.empty()) words.push_back(std::move(word));
  }
  return words;
}

}  // namespace krv
