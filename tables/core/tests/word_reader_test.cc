// The word reader against IRAF's own (ctowrd), which it stands in for: the
// same words, the same characters taken, the same place after the word.
#include "word_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "iraf_adapter.h"

namespace tables {
namespace {

// Each read word has one entry in all three vectors. The defaulted equality compares the words,
// the characters taken and the positions after each word, so a difference in any of them, or in
// the word count, fails the test.
struct Reading {
  std::vector<std::string> words;
  std::vector<std::size_t> taken, after;
  bool operator==(const Reading&) const = default;
};

// Lets gtest print both readings word by word when an expectation fails.
std::ostream& operator<<(std::ostream& os, const Reading& r) {
  for (std::size_t k = 0; k < r.words.size(); ++k) {
    os << "[" << ::testing::PrintToString(r.words[k]) << " taken " << r.taken[k] << " to "
       << r.after[k] << "] ";
  }
  return os;
}

// ReadWord moves the 0-based pos past the word and returns 0 when no word is left, which ends the
// loop. Each word's end position is recorded after the call.
Reading OurWords(const std::string& text, std::size_t maxch) {
  Reading r;
  std::size_t pos = 0;
  std::string word;
  while (const std::size_t taken = ReadWord(text, pos, word, maxch)) {
    r.words.push_back(word);
    r.taken.push_back(taken);
    r.after.push_back(pos);
  }
  return r;
}

// IRAF positions start at 1, so ip starts at 1 and ip - 1 turns the position after each word into
// the same 0-based index that OurWords records. A negative count also stops the loop.
Reading IrafWords(const std::string& text, std::size_t maxch) {
  Reading r;
  const std::vector<iraf::XCHAR> lib = iraf::ToLib(text);
  long ip = 1;
  std::string word;
  while (const long taken = iraf::NextWord(lib, ip, word, static_cast<long>(maxch))) {
    if (taken <= 0) break;
    r.words.push_back(word);
    r.taken.push_back(static_cast<std::size_t>(taken));
    r.after.push_back(static_cast<std::size_t>(ip - 1));
  }
  return r;
}

// Each text is read once with a roomy limit and once with a limit of 2, so longer words must be
// cut the same way. The cases cover unclosed quotes, backslash and octal escapes, embedded
// newlines, 1500-character words beyond the 1023 limit, and bytes above 0x7F.
TEST(WordReader, ReadsAsIrafsWordReader) {
  const std::string cases[] = {
      "abc def", "  'a b' c", "\"a b\" c", "\"it's\" x", "'say \"hi\"' y", "'a''b' c",
      "\"a\\\"b\" c", "'a\\'b' c", "\"a\\nb\\tc\\rd\\fe\" f", "\"a\\101b\" c", "a\\nb c",
      "\"abc", "'abc", "\"\" x", "a\"b c", "\"a\"b c", "x\ty", "\"a\\\\b\" c", "\"a\\8b\"",
      "\"\\0123\"", "\"\\1\"", "\"\\400\" z", "\"\\12345670\" z", "\"x\\ey\\by\"", "ab\\ cd",
      "a\\", "\"a\\", "a\nb c", "a\rb c", "\n a", "\r a", "\"a\nb\" c", "\"\\18\\81\" z",
      std::string(1500, 'x') + " y", "\"" + std::string(1500, 'x') + "\" y",
      std::string("a\x80\xff b"),
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(OurWords(text, 1023), IrafWords(text, 1023)) << ::testing::PrintToString(text);
    EXPECT_EQ(OurWords(text, 2), IrafWords(text, 2)) << ::testing::PrintToString(text);
  }
}

// Texts made of the characters that mean something to either reader.
TEST(WordReader, ReadsRandomTextsAsIrafsWordReader) {
  // The backslash appears twice so it is drawn more often. n, t, r and f follow escapes, 0, 1 and
  // 7 are octal digits, and 8 and 9 are not.
  const std::string alphabet = " \t\"'\\\\ntrf01789ab#\n\r,";
  // The fixed seed makes any failing text the same on every run.
  std::mt19937 random(41);
  std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1), length(0, 14);
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    for (std::size_t k = length(random); k > 0; --k) text += alphabet[letter(random)];
    // Every third text uses a limit of 3, so cutting long words is tested too. ASSERT stops at the
    // first mismatch and prints its text.
    const std::size_t maxch = n % 3 == 0 ? 3 : 1023;
    ASSERT_EQ(OurWords(text, maxch), IrafWords(text, maxch)) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace tables
