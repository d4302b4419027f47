#include "word_reader.h"

#include <array>
#include <cstdint>

namespace tables {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsQuote(char c) { return c == '"' || c == '\''; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The word's text as it grows: characters past maxch are dropped, and an
// escape of code 0 ends the text.
class WordText {
 public:
  WordText(std::string& word, std::size_t maxch) : word_(word), maxch_(maxch) { word_.clear(); }
  void Add(char c) {
    if (!ended_ && word_.size() < maxch_) word_.push_back(c);
  }
  // A run of plain characters at once, as Add of each would take them.
  void AddRun(std::string_view run) {
    if (ended_ || word_.size() >= maxch_) return;
    word_.append(run.substr(0, maxch_ - word_.size()));
  }
  void AddCode(std::uint16_t code) {
    if (code == 0) {
      ended_ = true;
    } else {
      Add(static_cast<char>(code & 0xff));
    }
  }

 private:
  std::string& word_;
  std::size_t maxch_;
  bool ended_ = false;
};

// The escape at text[i] (a backslash); i moves past what it takes.
void Escape(std::string_view text, std::size_t& i, WordText& out) {
  if (i + 1 >= text.size()) {
    out.Add(text[i++]);
    return;
  }
  const char c = text[i + 1];
  switch (c) {
    case 'n': out.Add('\n'); i += 2; return;
    case 't': out.Add('\t'); i += 2; return;
    case 'r': out.Add('\r'); i += 2; return;
    case 'f': out.Add('\f'); i += 2; return;
    case '\\':
    case '"':
    case '\'': out.Add(c); i += 2; return;
    default: break;
  }
  if (!IsDigit(c)) {
    out.Add(text[i++]);  // the backslash; the character after it is read as it is
    return;
  }
  i += 1;
  std::uint16_t code = 0;
  if (c == '8' || c == '9') {
    ++i;
  } else {
    for (; i < text.size() && text[i] >= '0' && text[i] <= '7'; ++i) {
      code = static_cast<std::uint16_t>(code * 8 + (text[i] - '0'));
    }
  }
  out.AddCode(code);
}

}  // namespace

std::size_t ReadWord(std::string_view text, std::size_t& pos, std::string& word,
                     std::size_t maxch, bool doubled_quote) {
  std::size_t i = pos;
  while (i < text.size() && IsBlank(text[i])) ++i;
  WordText out(word, maxch);
  if (i >= text.size() || text[i] == '\n') {
    pos = i;
    return 0;
  }
  const std::size_t start = i;
  if (IsQuote(text[i])) {
    const char quote = text[i++];
    for (;;) {
      if (doubled_quote && i + 1 < text.size() && text[i] == quote && text[i + 1] == quote) {
        out.Add(quote);
        i += 2;
        continue;
      }
      if (i >= text.size() || text[i] == quote) break;
      if (text[i] == '\\') {
        Escape(text, i, out);
        continue;
      }
      const std::size_t run = i;
      while (i < text.size() && text[i] != quote && text[i] != '\\') ++i;
      out.AddRun(text.substr(run, i - run));
    }
    if (i < text.size()) ++i;  // the closing quote
  } else {
    // Most words hold no escape: their characters are taken at once, found
    // by a look-up each.
    static constexpr auto kEndsRun = [] {
      std::array<bool, 256> ends{};
      for (unsigned char c : {' ', '\t', '\n', '\\'}) ends[c] = true;
      return ends;
    }();
    std::size_t end = i;
    while (end < text.size() && !kEndsRun[static_cast<unsigned char>(text[end])]) ++end;
    out.AddRun(text.substr(i, end - i));
    i = end;
    while (i < text.size() && !IsBlank(text[i]) && text[i] != '\n') {
      if (text[i] == '\\') {
        Escape(text, i, out);
        continue;
      }
      const std::size_t run = i;
      while (i < text.size() && !IsBlank(text[i]) && text[i] != '\n' && text[i] != '\\') ++i;
      out.AddRun(text.substr(run, i - run));
    }
  }
  pos = i;
  return i - start;
}

bool QuotedWordAt(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  return pos < text.size() && IsQuote(text[pos]);
}

}  // namespace tables
