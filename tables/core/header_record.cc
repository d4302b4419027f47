/*
 * Converts header parameters between three forms: the fixed-column parameter record, the parsed
 * keyword, type and value, and the "#k" keyword line of text tables. Records are built by
 * BuildRecord and RecordWithComment and read back by ParseRecord and CommentColumn. All of these
 * find the end of a value with WordAt, so quoting, escapes and doubled quotes are read the same
 * way everywhere. Quoted is the inverse of WordAt's quoted branch. A record's length is capped by
 * the `most` argument; kWholeRecord lifts the cap for text tables.
 */
#include "header_record.h"

#include <cctype>

#include "descriptor.h"
#include "element_access.h"
#include "iraf_adapter.h"
#include "text_words.h"
#include "word_reader.h"

namespace tables::header {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsQuote(char c) { return c == '"' || c == '\''; }

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Cut(std::string text, std::size_t n) {
  if (text.size() > n) text.resize(n);
  return text;
}

std::string TrimTrailing(std::string text) {
  while (!text.empty() && IsBlank(text.back())) text.pop_back();
  return text;
}

std::size_t SkipBlanks(const std::string& text, std::size_t i) {
  while (i < text.size() && IsBlank(text[i])) ++i;
  return i;
}

// The character of an escape (the characters after a backslash) in a
// quoted word, as IRAF's word reader decodes it; `i` moves past it.
char Escaped(const std::string& text, std::size_t& i) {
  // Up to three octal digits make one code: "\101" gives 1*64 + 0*8 + 1 = 65. Of the letters, only
  // b, f, n, r and t map to control characters; any other character stands for itself.
  const char c = text[i++];
  if (c >= '0' && c <= '7') {
    int code = c - '0';
    for (int n = 1; n < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++n) {
      code = code * 8 + (text[i++] - '0');
    }
    return static_cast<char>(code);
  }
  switch (c) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return c;
  }
}

// The word at the 1-based column `ip` (ctowrd's), moving ip past it. A
// quoted word is read here: a backslash escapes the character after it, as
// IRAF's word reader takes it, and its quote doubled inside it stands for
// one quote, as FITS cards quote; it ends at the quote that is neither.
std::string WordAt(const std::string& text, long& ip) {
  // ip below 1 is read as column 1.
  std::size_t i = SkipBlanks(text, static_cast<std::size_t>(std::max(ip, 1L) - 1));
  if (i < text.size() && IsQuote(text[i])) {
    const char quote = text[i++];
    std::string word;
    while (i < text.size()) {
      // A backslash as the last character has nothing to escape and is kept as itself.
      if (text[i] == '\\' && i + 1 < text.size()) {
        ++i;
        word += Escaped(text, i);
      } else if (text[i] == quote) {
        if (i + 1 < text.size() && text[i + 1] == quote) {
          word += quote;
          i += 2;
        } else {
          ++i;
          break;
        }
      } else {
        word += text[i++];
      }
    }
    // ip ends one column past the closing quote. For "'it''s' x" from column 1, the word is it's
    // and ip becomes 8. An unclosed quote reads to the end of the text.
    ip = static_cast<long>(i) + 1;
    return word;
  }
  std::string word;
  std::size_t pos = static_cast<std::size_t>(std::max(ip, 1L) - 1);
  // Bare words are left to ReadWord, bounded by the whole text.
  ReadWord(text, pos, word, text.size());
  ip = static_cast<long>(pos) + 1;
  return word;
}

// The value as a record holds it from column 10, whole, and whether a
// comment may follow it: a text stands in quotes where they fit and the
// keyword is no history or comment, else bare (and then alone); a
// boolean is 1 or 0; a number's text loses the blanks around it.
std::string ValueField(const std::string& key, char letter, const std::string& value_text,
                       bool& may_have_comment, std::size_t most = kRecordLength) {
  // A text keeps its leading blanks; a number's are padding.
  const std::string value =
      TrimTrailing(letter == 't' ? value_text : value_text.substr(SkipBlanks(value_text, 0)));
  may_have_comment = true;
  switch (letter) {
    case 't': {
      std::string quoted = Quoted(value);
      // With an 80-character record, the quoted form must fit in 71 columns. A 69-character text
      // quotes to 71 and stays quoted; a 70-character one quotes to 72 and goes bare.
      const bool fits = most == kWholeRecord || quoted.size() <= most - kKeywordLength - 1;
      if (fits && !IsHistoryOrComment(key)) return quoted;
      // A bare text runs to the record's end, so no comment could be told apart from it.
      may_have_comment = false;
      return value;
    }
    case 'b': return ConvertValue<bool>(value) ? "1" : "0";
    default: return value;
  }
}

}  // namespace

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // Each quote and each backslash is written twice. WordAt reads back a doubled quote as one
    // quote and a backslash pair as one backslash.
    if (c == '\\' || c == '\'') out += c;  // a quote doubled, a backslash escaped
    out += c;
  }
  return out + "'";
}

std::string Stripped(const std::string& text) {
  return TrimTrailing(text.substr(SkipBlanks(text, 0)));
}

// Cut before upper-casing, so only the first 8 characters count.
std::string SearchKey(const std::string& keyword) { return Upper(Cut(keyword, kKeywordLength)); }

bool IsHistoryOrComment(const std::string& keyword) {
  const std::string key = SearchKey(keyword);
  // The empty keyword has no characters to test and also counts as blank.
  if (key == "HISTORY" || key == "COMMENT") return true;
  for (char c : key) {
    if (!IsBlank(c)) return false;
  }
  return true;
}

bool KeywordMatches(const std::string& keyword, const std::string& record) {
  for (std::size_t i = 0; i < kKeywordLength; ++i) {
    // A record shorter than 8 columns reads '\0' there, which never matches, so such a record
    // matches no keyword.
    const char stored = i < record.size() ? record[i] : '\0';
    if (i >= keyword.size()) {
      // A shorter keyword matches only when the record pads it with blanks. The comparison is
      // case-sensitive.
      if (stored != ' ') return false;
    } else if (keyword[i] != stored) {
      return false;
    }
  }
  return true;
}

int CommentColumn(const std::string& record) {
  if (record.size() < 10) return 0;
  // A bare text value has no comment.
  if (record[8] == 't' && !IsQuote(record[9])) return 0;
  long ip = 10;
  WordAt(record, ip);
  std::size_t i = SkipBlanks(record, static_cast<std::size_t>(ip - 1));
  // For "TITLE   t'a b' note", the quoted word ends at index 14, the blanks are skipped, and 'n'
  // gives column 16.
  return i < record.size() ? static_cast<int>(i + 1) : 0;
}

char TypeLetter(int type) {
  switch (type) {
    case kBoolean: return 'b';
    case kInt: return 'i';
    case kReal: return 'r';
    case kDouble: return 'd';
    default: return 't';
  }
}

int TypeOfLetter(char letter) {
  switch (letter) {
    case 'b': return kBoolean;
    case 'd': return kDouble;
    case 'i': return kInt;
    case 'r': return kReal;
    default: return kOldCharacter;
  }
}

Parameter ParseRecord(const std::string& full) {
  Parameter p;
  std::string record = full;
  // With no blank in the record, find gives npos and the keyword is the first 8 characters.
  p.keyword = record.substr(0, std::min(record.find(' '), kKeywordLength));
  // An unknown letter, 't' included, becomes kOldCharacter.
  p.type = TypeOfLetter(record.size() > 8 ? record[8] : '\0');
  if (int comment = CommentColumn(record); comment > 0) {
    // Trailing blanks are trimmed but never below 10 characters, so column 10 is still there for
    // the quote test.
    record.resize(comment - 1);
    while (record.size() > 10 && IsBlank(record.back())) record.pop_back();
  }
  if (record.size() > 9 && IsQuote(record[9])) {
    long ip = 10;
    p.value = WordAt(record, ip);
  } else {
    p.value = record.size() > 9 ? record.substr(9) : std::string();
  }
  while (!p.value.empty() && p.value.back() == ' ') p.value.pop_back();
  return p;
}

std::size_t RecordValueLength(const std::string& keyword, int type, const std::string& value) {
  bool may_have_comment = true;
  // Uses the default limit of 80, so the text quoting decision matches an 80-character record.
  return ValueField(SearchKey(keyword), TypeLetter(type), value, may_have_comment).size();
}

std::string BuildRecord(const std::string& keyword, int type, const std::string& value_text,
                        const std::string& old, std::size_t most) {
  const std::string key = SearchKey(keyword);
  const char letter = TypeLetter(type);
  // The size check stops compare from passing an old record shorter than the key, where it would
  // compare only the characters old has.
  const bool keep_old = old.compare(0, key.size(), key) == 0 && old.size() >= key.size();

  std::string record = key;
  record.resize(kKeywordLength, ' ');
  record += letter;
  bool may_have_comment = true;
  record += ValueField(key, letter, value_text, may_have_comment, most);
  // The comment is appended only when the value left room, and only the joined string is cut. The
  // value itself is never shortened: "EXPTIME", kDouble, "  12.5 " gives "EXPTIME d12.5", then "
  // seconds" from old.
  if (may_have_comment && keep_old && record.size() < most) {
    // The old comment takes the room the value leaves.
    if (int comment = CommentColumn(old); comment > 0) {
      record = Cut(record + " " + old.substr(comment - 1), most);
    }
  }
  return record;
}

std::string RecordWithComment(const std::string& record, const std::string& comment,
                              std::size_t most) {
  // Columns 1 to 9: the keyword and the type letter.
  const std::string head = record.substr(0, std::min<std::size_t>(record.size(), 9));
  const char letter = record.size() > 8 ? record[8] : '\0';
  std::string rebuilt;
  if (letter == 't') {
    if (record.size() > 9 && IsQuote(record[9])) {
      long ip = 10;
      // The quoted value is unquoted and quoted again, so its escapes come out in Quoted's form.
      rebuilt = head + Quoted(WordAt(record, ip)) + " " + comment;
    } else {
      // A bare text takes a comment only where its quoted form leaves room
      // for one: the text itself is never cut.
      const std::string quoted = Quoted(TrimTrailing(record.size() > 9 ? record.substr(9) : ""));
      // The 2 allows for the separating blank and at least one character of comment.
      if (most != kWholeRecord && head.size() + quoted.size() + 2 > most) return record;
      rebuilt = head + quoted + " " + comment;
    }
  } else {
    long ip = 10;
    rebuilt = head + WordAt(record, ip) + " " + comment;
  }
  // A comment too long for the limit is cut at `most`.
  return Cut(rebuilt, most);
}

void SplitValueAndComment(int type, const std::string& text, std::string& value,
                          std::string& comment) {
  value.clear();
  comment.clear();
  const std::size_t first = SkipBlanks(text, 0);
  // An unquoted old-style text takes the whole rest as its value, with no comment.
  if (type == kOldCharacter && !(first < text.size() && IsQuote(text[first]))) {
    value = text.substr(first);
    return;
  }
  long ip = 1;
  value = WordAt(text, ip);
  std::size_t rest = SkipBlanks(text, static_cast<std::size_t>(ip - 1));
  // Whatever follows the first word, blanks skipped, is the comment, cut to 80 characters.
  if (rest < text.size()) comment = Cut(text.substr(rest), kRecordLength);
}

std::string NewKeywordLine(const std::string& keyword, const std::string& value) {
  // The keyword keeps its case here; RecordFromKeywordLine and KeywordLineFromRecord upper-case
  // it.
  return "#k " + keyword + " = " + value;
}

std::string RecordFromKeywordLine(const std::string& line) {
  // Skips the 3-character "#k " prefix.
  std::size_t i = SkipBlanks(line, std::min<std::size_t>(3, line.size()));
  auto ends_keyword = [&](std::size_t j) {
    return j >= line.size() || IsBlank(line[j]) || line[j] == '=';
  };
  std::string key;
  for (; !ends_keyword(i); ++i) {
    // Characters past the eighth are consumed but dropped.
    if (key.size() < kKeywordLength) {
      char c = line[i];
      key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
  }
  std::string record = key;
  record.resize(kKeywordLength, ' ');
  // A line that is only a keyword becomes a text parameter with no value.
  if (i >= line.size()) return record + "t";

  i = SkipBlanks(line, i);
  if (i < line.size() && line[i] == '=') ++i;
  i = SkipBlanks(line, i);

  char letter = 't';
  // HISTORY and COMMENT are always text. For other keywords, double, int and boolean shapes choose
  // d, i and b, and any other shape leaves t.
  if (key != "HISTORY" && key != "COMMENT") {
    long ip = static_cast<long>(i) + 1;
    std::string word;
    WordShape shape;
    NextValueWord(line, ip, word, static_cast<long>(kMaxKeywordLine), shape);
    if (shape.type == kDouble) letter = 'd';
    if (shape.type == kInt) letter = 'i';
    if (shape.type == kBoolean) letter = 'b';
  }
  record += letter;
  // The value and any comment are copied as they stand, with no length limit.
  record += line.substr(i);
  return record;
}

std::string KeywordLineFromRecord(const std::string& record) {
  // A record that is already a keyword line is returned with only its keyword upper-cased; its "#k
  // " or "#K " prefix is kept.
  if (record.rfind("#k ", 0) == 0 || record.rfind("#K ", 0) == 0) {
    std::string line = record;
    for (std::size_t i = SkipBlanks(line, 3);
         i < line.size() && !IsBlank(line[i]) && line[i] != '='; ++i) {
      line[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
    }
    return line;
  }
  std::string key = record.substr(0, std::min(record.size(), kKeywordLength));
  key.resize(kKeywordLength, ' ');
  // Everything from column 10, comment included, becomes the line's value text.
  return "#k " + key + " = " + (record.size() > 9 ? record.substr(9) : "");
}

}  // namespace tables::header
