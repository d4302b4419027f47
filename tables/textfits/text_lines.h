// The lines of a text table file as the reader sees them: physical lines
// joined where one ends with a backslash, classified, and data lines cut at
// their comment. The file's whole content is held; nothing here does I/O.
//
// Classes: a keyword line begins "#k " or "#K "; a column definition line
// begins "#c " or "#C " and is longer than 4 characters with its newline;
// a comment line is empty, blank, or has "#" as its first character that
// is not a blank or tab; everything else is a data line.
#ifndef KELM_TABLES_TEXTFITS_TEXT_LINES_H_
#define KELM_TABLES_TEXTFITS_TEXT_LINES_H_

#include <cstddef>
#include <string>

namespace tables::text {

enum LineClass : int {
  kDataLine = 1, kCommentLine = 2, kKeywordLine = 3, kColumnLine = 4,
};
constexpr int kEndOfFile = -2;

// Room of the reader's line buffer, and the most of one physical line
// (newline included) that fits in it when read in pieces of 1023.
constexpr std::size_t kLineBuffer = 5119;
constexpr std::size_t kLinePiece = 1023;

class LineReader {
 public:
  explicit LineReader(std::string content) : content_(std::move(content)) {}

  // tbzlin: the next logical line and its class, or kEndOfFile. Keyword
  // and column definition lines lose their newline; comment lines keep it;
  // data lines are cut at their newline or at a "#" outside quotes that
  // does not follow a backslash. Errors (code 1): a line of any class too
  // long for the buffer (never split into two lines), a data line ending
  // inside a quote.
  int Next(std::string& line);
  // Physical lines read so far (continuations count).
  int line_number() const { return line_number_; }

 private:
  // The next physical line with its newline, read into the line buffer
  // from place `at` on: whole pieces of 1023 characters fit in the room
  // left there, and a line that does not fit is refused. False at the end
  // of the file.
  bool Physical(std::size_t at, std::string& line);

  std::string content_;
  std::size_t position_ = 0;
  int line_number_ = 0;
};

}  // namespace tables::text

#endif  // KELM_TABLES_TEXTFITS_TEXT_LINES_H_
