// The lines of a text table file as the reader sees them: physical lines
// joined where one ends with a backslash, classified, and data lines cut at
// their comment. The file is read in large blocks as the lines are asked
// for, so that only a block and the line being read are held at a time.
//
// A line ends at a newline; a carriage return right before it belongs to
// the line's end (a file saved with CR LF ends reads as one saved with LF).
//
// Classes: a keyword line begins "#k " or "#K "; a column definition line
// begins "#c " or "#C " and is longer than 4 characters with its newline;
// a comment line is empty, blank, or has "#" as its first character that
// is not a blank or tab; everything else is a data line.
#ifndef KELM_TABLES_TEXT_TEXT_LINES_H_
#define KELM_TABLES_TEXT_TEXT_LINES_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "descriptor.h"

namespace tables::text {

enum LineClass : int {
  kDataLine = 1, kCommentLine = 2, kKeywordLine = 3, kColumnLine = 4,
};
constexpr int kEndOfFile = -2;

// The longest line of a table the library can hold: 32768 columns, each
// a text of at most 1022 characters written with every character escaped
// (4 characters each), in quotes, after a blank: 4091 characters a column,
// 4096 with room to spare. A longer line (continuations joined) is refused
// as soon as that much of it has been read.
constexpr std::size_t kMostLineCharacters = static_cast<std::size_t>(kMaxColumns) * 4096;
// The bytes asked of the file at a time.
constexpr std::size_t kReadBlock = std::size_t{1} << 20;

class LineReader {
 public:
  // Fills `buffer` with up to `room` bytes of the file, returning the
  // bytes given (0 at its end).
  using Source = std::function<std::size_t(char* buffer, std::size_t room)>;

  explicit LineReader(Source source, std::size_t most_line = kMostLineCharacters,
                      std::size_t block = kReadBlock);
  // A reader of a text already in memory (tests).
  explicit LineReader(std::string content);

  // tbzlin: the next logical line and its class, or kEndOfFile. The line
  // stays valid until the next call. Keyword and column definition lines
  // lose their newline; comment lines keep it; data lines are cut at their
  // newline or at a "#" outside quotes that does not follow a backslash.
  // Errors (code 1, without the file and line, which the caller adds: see
  // line_number): a line longer than the most, a 0 byte (a binary file),
  // a data line ending inside a quote.
  int Next(std::string_view& line);
  // The physical line (from 1) on which the line last asked for began, or
  // is being read when an error is raised.
  int line_number() const { return line_number_; }
  // The bytes of the file in the lines given so far.
  std::size_t bytes_read() const { return bytes_read_; }

 private:
  // The next physical line with its newline (its CR dropped); false at the
  // end of the file. `joined` characters of the logical line come before it.
  bool Physical(std::string_view& line, std::size_t joined);
  // Reads the next block behind what is held; false at the end of the file.
  bool Fill();

  Source source_;
  std::size_t most_line_;
  std::size_t block_;
  std::string buffer_;
  std::size_t begin_ = 0, end_ = 0;  // what is held and not yet handed out
  bool at_end_ = false;
  std::string joined_;  // a line continued over several physical lines
  std::size_t bytes_read_ = 0;
  int physical_lines_ = 0;
  int line_number_ = 0;
};

}  // namespace tables::text

#endif  // KELM_TABLES_TEXT_TEXT_LINES_H_
