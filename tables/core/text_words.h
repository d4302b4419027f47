// Small readers of text shared by text tables, header parameters and FITS
// display formats: the next word of a line and the kind of value it holds,
// type words, display formats turned into print formats, and a table's
// comment buffer.
#ifndef KELM_TABLES_CORE_TEXT_WORDS_H_
#define KELM_TABLES_CORE_TEXT_WORDS_H_

#include <string>
#include <string_view>

#include "descriptor.h"

namespace tables {

// What tbbwrd learnt about a word.
struct WordShape {
  int width = 0;
  int precision = 0;
  int type = 0;        // 2 text, 4 int, 7 double
  char letter = 's';   // d integer, g floating, h and m sexagesimal, s text
};

// tbbwrd: takes the next word of `line` from the 1-based position `ip` (a
// blank-delimited word, or a quoted string without its quotes), at most
// `maxch` characters, and returns the number of characters ctowrd counted as
// taken, 0 when no word is left (then `word` is empty and shape's width and
// precision are untouched; its type is 0 and its letter "s").
int NextValueWord(const std::string& line, long& ip, std::string& word,
                  long maxch, WordShape& shape);

// A line whose words are taken one after another (NextValueWord over it).
// The line is not copied: it must outlive this.
class LineWords {
 public:
  // `doubled_quote`: as ReadWord takes it.
  explicit LineWords(std::string_view line, bool doubled_quote = false)
      : line_(line), doubled_quote_(doubled_quote) {}
  int Next(long& ip, std::string& word, long maxch, WordShape& shape) const;

 private:
  std::string_view line_;
  bool doubled_quote_;
};

// tbbtyp: "b..." 1, "d..." 7, "i..." 4, "r..." 6, "s..." 3, "ch*n" or "c*n"
// text of n characters (-n). Anything else is error 42.
int TypeFromWord(const std::string& word);

// tbbftp: a display format (F10.3, I6.3, A20, ...) as a print format; one
// that begins with "%" is kept. EN, ES and exponent digits (E12.5E3) give
// the plain "e" form.
std::string PrintFormatFromDisplay(const std::string& display);

// The bytes of `text` kept where it is cut to at most `most`: all of them
// when it is no longer, else `most`, or fewer where that would end inside
// a UTF-8 character (a lead byte and its continuation bytes): the
// character goes whole.
std::size_t CutLength(std::string_view text, std::size_t most);
// IRAF's undefined number, exactly: INDEF, or INDEF and the letter of a
// type (INDEFI, INDEFR, INDEFD, INDEFS, INDEFL). A longer word (INDEFINITE)
// is a text.
bool IsUndefinedNumberWord(std::string_view word);

// tbbcmt: appends a comment line to the table's comment buffer ("# " in
// front unless the line is one already or blank, a newline after).
void AppendComment(Table& table, const std::string& line);

}  // namespace tables

#endif  // KELM_TABLES_CORE_TEXT_WORDS_H_
