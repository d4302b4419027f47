/*
 * Splits a table name into its parts and fills a TableName. ParseTableName counts the name's
 * non-blank characters, refuses over-long selectors, trims the file part, and walks back from its
 * end over trailing "[...]" groups to find where the file name stops. BracketExpression then turns
 * the text after the file name into one blank-separated expression, and ReadExtensionExpression
 * tokenizes that with IRAF's tokenizer to set the HDU number, EXTNAME, EXTVER and overwrite. Every
 * error goes through NameError, and `out` is only assigned once the whole parse has succeeded.
 * ParseFileName wraps ParseTableName for callers that need only the file, the bracket text and the
 * HDU.
 */
#include "table_name.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "iraf_adapter.h"
#include "selectors.h"
#include "table_error.h"

namespace tables {
namespace {

// Marked noreturn, so callers test a condition and go on with no else branch.
[[noreturn]] void NameError(const std::string& message) {
  Fail(kErrBadArgument, message);
}

// The char is cast to unsigned char first, because std::tolower on a negative char value is
// undefined.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Cut(const std::string& text, std::size_t maxlen) {
  return text.size() > maxlen ? text.substr(0, maxlen) : text;
}

// Dictionary match by unique abbreviation: the index of the entry, -1 for
// no match, -2 when two or more entries start with `word` and none equals it.
int MatchWord(const std::string& word, const std::vector<std::string>& dictionary) {
  // Example with the keyword list: "ext" is a prefix of extension, extname and extver, so it gives
  // -2; "extn" gives 1; "overwrite" gives 3. An empty word is never counted as a prefix, so it
  // gives -1.
  int found = -1;
  int matches = 0;
  for (std::size_t i = 0; i < dictionary.size(); ++i) {
    // An exact match returns at once, even when it is also the prefix of a later entry.
    if (dictionary[i] == word) return static_cast<int>(i);
    if (!word.empty() && dictionary[i].compare(0, word.size(), word) == 0) {
      found = static_cast<int>(i);
      ++matches;
    }
  }
  if (matches > 1) return -2;
  return matches == 1 ? found : -1;
}

// Finds the end of the file name in `name` (already stripped of trailing
// blanks): its length.
std::size_t FileNameLength(const std::string& name) {
  // Each pass strips one trailing group. For "a.fits[1]": pos 9 is ']', the scan stops on '[' at
  // pos 7, pos drops to 6, and 's' ends the walk, giving length 6.
  long pos = static_cast<long>(name.size());  // 1-based position
  for (;;) {
    if (pos == 0) return 0;
    if (name[pos - 1] != ']') return static_cast<std::size_t>(pos);
    --pos;
    while (pos >= 1 && name[pos - 1] != '[') {
      if (name[pos - 1] == ']') NameError("tbnparse:  nested brackets not allowed");
      --pos;
    }
    if (pos == 0) NameError("tbnparse:  unmatched ] in file name");
    --pos;  // left of the "["
    // A backslash just before '[' belongs to the group, so "x\[1]" gives the file name "x".
    if (pos >= 1 && name[pos - 1] == '\\') --pos;
  }
}

// The extension expression: the text after the file name and one "[",
// with group boundaries, semicolons and (later) commas made separators.
std::string BracketExpression(const std::string& name, std::size_t start,
                              std::size_t maxlen) {
  std::string expr;
  std::size_t n = name.size();
  std::size_t i = start;
  if (i < n && name[i] == '[') ++i;
  bool in_quote = false;
  for (; i < n; ++i) {
    char c = name[i];
    // The final ']' of the name is skipped; because of this test, later branches only look at
    // name[i + 1] when i + 1 < n.
    if (c == ']' && i + 1 >= n) continue;  // the closing bracket of the name
    if (in_quote) {
      expr.push_back(c);
      if (c == '"') in_quote = false;
    } else if (c == '"') {
      expr.push_back(c);
      in_quote = true;
    } else if (c == '\\') {
      continue;
    } else if (c == ';') {
      expr.push_back(',');
    } else if (c == ']' && name[i + 1] == '[') {
      expr.push_back(',');
      ++i;
    } else if (c == ']' && name[i + 1] == '\\' && i + 2 < n && name[i + 2] == '[') {
      expr.push_back(',');
      i += 2;
    } else {
      expr.push_back(c);
    }
    // The limit is checked after every character added, on the expression built so far.
    if (expr.size() > maxlen) NameError("tbnparse:  name in brackets is too long");
  }
  if (in_quote) NameError("tbnparse:  unmatched quote in table name");
  // The items reach the tokenizer separated by blanks only.
  std::replace(expr.begin(), expr.end(), ',', ' ');
  return expr;
}

// An extension or version number read with IRAF's integer reader from the
// 1-based position `ip` of `text`. That reader wraps silently past 64 bits,
// and a number past the int range would wrap again when stored, naming
// another unit: such a number is not read (false), like one that is not
// there.
bool ReadUnitNumber(const std::string& text, long& ip, int& value) {
  // ReadInt alone could wrap, so the characters it consumed are parsed again into an int with
  // from_chars. "+7" becomes "7", because from_chars takes no '+'. "3000000000" gives
  // result_out_of_range, and the call returns false.
  const long start = ip;
  long wide = 0;
  if (!iraf::ReadInt(iraf::ToLib(text), ip, wide)) return false;
  std::string digits = text.substr(static_cast<std::size_t>(start - 1),
                                   static_cast<std::size_t>(ip - start));
  digits.erase(0, digits.find_first_not_of(" \t"));
  if (!digits.empty() && digits[0] == '+') digits.erase(0, 1);
  int narrow = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), narrow);
  // Any character that from_chars did not consume also makes the number unreadable.
  if (error != std::errc() || end != digits.data() + digits.size()) return false;
  value = narrow;
  return true;
}

void RefuseLongSelector(const char* kind, const std::string& text, std::size_t sellen) {
  if (text.size() > sellen) {
    NameError(std::string("tbnparse:  ") + kind + " selector is longer than " +
              std::to_string(sellen) + " characters");
  }
}

bool BeginsWithEquals(const iraf::Token& token) {
  return !token.text.empty() && token.text[0] == '=';
}

// Moves `ip` back to just after the "=" that begins an operator token (the
// tokenizer joins "=-" into one operator).
long AfterEquals(long ip_after_token, const iraf::Token& token) {
  // For "extver=-5" the token is "=-": ip minus 2 plus 1 lands just past the "=", so "-5" is read
  // as a signed number.
  return ip_after_token - static_cast<long>(token.text.size()) + 1;
}

}  // namespace

void ReadExtensionExpression(const std::string& expression, std::size_t maxlen,
                             TableName& out) {
  // These are reset first, so a blank expression leaves hdu and extver at -1 and overwrite at 0.
  out.extver = -1;
  out.hdu = -1;
  out.extname.clear();
  out.overwrite = 0;
  if (expression.empty()) return;

  static const std::vector<std::string> kKeywords = {"extension", "extname",
                                                     "extver", "overwrite"};
  // Entries 0 to 2 keep overwrite on; entries 3 to 5 turn it off.
  static const std::vector<std::string> kValues = {"+", "yes", "true",
                                                   "-", "no",  "false"};
  const std::vector<iraf::XCHAR> text = iraf::ToLib(expression);
  // Takes a 1-based position and yields '\0' outside the text.
  auto char_at = [&](long ip) -> char {
    return ip >= 1 && ip <= static_cast<long>(expression.size())
               ? expression[ip - 1] : '\0';
  };

  long ip = 1;
  for (;;) {
    // Kept so that a number that proves to be a word can be read again from its start.
    long item_start = ip;
    iraf::Token token = iraf::NextToken(text, ip);
    switch (token.type) {
      case iraf::kTokEos:
      case iraf::kTokNewline:
        goto done;
      case iraf::kTokCharCon:
        NameError("unrecognized character in table name");
      case iraf::kTokNumber: {
        bool has_letter = std::any_of(token.text.begin(), token.text.end(), [](char c) {
          return std::isalpha(static_cast<unsigned char>(c)) != 0;
        });
        // A number holding a letter, or followed at once by one (as in "2abc"), is read again as a
        // word and taken as EXTNAME.
        if (has_letter || std::isalpha(static_cast<unsigned char>(char_at(ip)))) {
          long wp = item_start;
          out.extname = Cut(iraf::NextWord(text, wp), maxlen);
          ip = wp;
          break;
        }
        int value = 0;
        long np = 1;
        if (!ReadUnitNumber(token.text, np, value)) {
          NameError("tbnparse:  can't read HDU number");
        }
        // After an EXTNAME the number is EXTVER ("sci 2"). Otherwise it is the HDU ("[3]"), unless
        // an EXTVER is already set.
        if (!out.extname.empty()) {
          out.extver = value;
        } else if (out.extver > 0) {
          NameError("tbnparse:  ambiguous number in table name");
        } else {
          out.hdu = value;
          if (value < 0) NameError("tbnparse:  extension number can't be negative");
        }
        break;
      }
      case iraf::kTokIdentifier: {
        // Keywords match case-insensitively and by unique abbreviation; the EXTNAME keeps the case
        // it was given.
        int keyword = MatchWord(Lower(token.text), kKeywords);
        if (keyword == -2) NameError("`" + expression + "' is ambiguous");
        if (keyword == -1) {
          out.extname = Cut(token.text, maxlen);
          break;
        }
        const std::string& word = kKeywords[keyword];
        if (word == "overwrite") {
          out.overwrite = 1;
          long before = ip;
          iraf::Token value = iraf::NextToken(text, ip);
          // "overwrite" with nothing after it, or with punctuation after it, means yes.
          if (value.type == iraf::kTokEos || value.type == iraf::kTokPunctuation ||
              value.text == "]") {
            break;
          }
          if (value.text == "=") {
            before = ip;
            value = iraf::NextToken(text, ip);
          }
          // Single letters work: "n" gives 4 and turns overwrite off, while "y" or "t" leave it
          // on. Any other word gives -1 or -2.
          int answer = MatchWord(Lower(value.text), kValues);
          if (answer >= 3) {
            out.overwrite = 0;
          } else if (answer < 0) {
            // Rewinding here means the "=", if one was read, stays consumed.
            ip = before;  // not a value: read it again as the next item
          }
          break;
        }
        iraf::Token equals = iraf::NextToken(text, ip);
        if (word == "extension") {
          // Only a positive HDU counts as given, so "[0,extension=2]" is accepted.
          if (out.hdu > 0) NameError("can't specify extension number twice");
          if (!BeginsWithEquals(equals)) NameError("table name syntax:  [extension=<n>]");
          ip = AfterEquals(ip, equals);
          int value = 0;
          if (!ReadUnitNumber(expression, ip, value)) {
            NameError("tbnparse:  can't read extension number");
          }
          if (value <= 0) NameError("extension number must be positive");
          out.hdu = value;
        } else if (word == "extname") {
          if (!BeginsWithEquals(equals)) NameError("table name syntax:  [extname=<n>]");
          ip = AfterEquals(ip, equals);
          std::string name = iraf::NextWord(text, ip);
          if (name.empty()) NameError("tbnparse:  missing EXTNAME string");
          out.extname = Cut(name, maxlen);
        } else {  // extver
          if (!BeginsWithEquals(equals)) NameError("table name syntax:  [extver=<n>]");
          ip = AfterEquals(ip, equals);
          int value = 0;
          if (!ReadUnitNumber(expression, ip, value)) {
            NameError("tbnparse:  invalid EXTVER number");
          }
          out.extver = value;
        }
        break;
      }
      case iraf::kTokString:
        out.extname = Cut(token.text, maxlen);
        break;
      case iraf::kTokPunctuation:
        break;
      default:
        NameError("syntax error:  `[" + expression + "]'");
    }
  }
done:
  // "[1,sci]" is refused, but "[1,sci,overwrite]" passes.
  if (out.hdu > 0 && (!out.extname.empty() || out.extver > 0) && out.overwrite == 0) {
    NameError("can't give extension number and EXTNAME or EXTVER");
  }
}

int ParseTableName(const std::string& name, std::size_t maxlen,
                   std::size_t sellen, TableName& out) {
  // The count includes bracket and selector characters, so it is nonzero for any non-blank name.
  int count = static_cast<int>(std::count_if(name.begin(), name.end(), [](char c) {
    return c != ' ' && c != '\t' && c != '\n';
  }));
  if (count == 0) {
    out = TableName();
    return 0;
  }

  // Nothing of the name is cut while it is split: a part too long for its
  // limit is refused below, never shortened into another name or selector.
  SelectorParts parts = SplitSelectors(name, name.size());
  RefuseLongSelector("row", parts.row, sellen);
  RefuseLongSelector("column", parts.column, sellen);
  std::string rest = parts.file;
  // Trailing blanks and tabs are trimmed before FileNameLength, which expects them gone.
  std::size_t end = rest.find_last_not_of(" \t");
  rest.resize(end == std::string::npos ? 0 : end + 1);

  std::size_t file_length = FileNameLength(rest);
  if (file_length > maxlen) NameError("tbnparse:  file name is too long");
  if (file_length == 0) NameError("tbnparse:  no file name specified");
  std::string file = rest.substr(0, file_length);
  // Brackets left inside the file part must pair, so "a[b" is refused here.
  int balance = 0;
  for (char c : file) {
    if (c == '[') ++balance;
    if (c == ']') --balance;
  }
  if (balance != 0) NameError("tbnparse:  unmatched bracket in file name");

  TableName result;
  result.file = file;
  result.row_selector = parts.row;
  result.column_selector = parts.column;
  // This text is cut from `name` as passed, not from the trimmed file part.
  result.brackets = name.size() > file_length ? Cut(name.substr(file_length), maxlen) : "";
  std::string expression = BracketExpression(rest, file_length, maxlen);
  ReadExtensionExpression(expression, maxlen, result);
  // `out` is written only here or in the blank case, so a failed parse leaves it as it was.
  out = std::move(result);
  return count;
}

int ParseFileName(const std::string& name, std::size_t maxlen,
                  std::string& file, std::string& brackets, int& hdu) {
  // The parse runs with at least kNameMax, so only the returned bracket text is cut to `maxlen`.
  // Passing name.size() as the selector limit means no selector is ever refused.
  const std::size_t work = std::max<std::size_t>(maxlen, kNameMax);
  TableName parts;
  // The selectors are dropped here, so their length does not matter.
  int count = ParseTableName(name, work, name.size(), parts);
  file = parts.file;
  brackets = Cut(parts.brackets, maxlen);
  hdu = parts.hdu;
  return count;
}

}  // namespace tables
