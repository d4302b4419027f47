/*
 * Splits a text table's content into logical lines. Next reads one physical line through Physical,
 * classifies it by its prefix or by its first non-blank character, joins continuation lines onto
 * it, and cuts data lines at their comment with CutDataLine. Physical advances position_ and
 * line_number_ and limits each line to the buffer room left after the part already joined.
 */
#include "text_lines.h"

#include "table_error.h"

namespace tables::text {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The third character must be a space, so "#k\tC" and "#kD" fall through to the other classes.
bool HasPrefix(const std::string& line, char letter) {
  return line.size() >= 3 && line[0] == '#' &&
         (line[1] == letter || line[1] == letter - 'a' + 'A') && line[2] == ' ';
}

void DropNewline(std::string& line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
}

[[noreturn]] void TooLong() {
  Fail(kErrBadArgument, "Unknown table type, or line too long for text file.");
}

// Cuts a data line at its newline or at its comment; refuses one that ends
// inside a quote.
void CutDataLine(std::string& line, std::size_t first) {
  // The scan starts after the first character, whose quote already sets the state, so line[i - 1]
  // always lies within the line.
  bool single = line[first] == '\'';
  bool dbl = line[first] == '"';
  std::size_t i = first + 1;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\n') break;
    if (c == '\'') single = !single;
    if (c == '"') dbl = !dbl;
    if (c == '#' && !single && !dbl && line[i - 1] != '\\') break;
  }
  line.resize(i);
  if (single || dbl) Fail(kErrBadArgument, "tbzlin:  newline within string");
}

}  // namespace

bool LineReader::Physical(std::size_t at, std::string& line) {
  if (position_ >= content_.size()) return false;
  const std::size_t room = at < kLineBuffer ? kLineBuffer - at : 0;
  // Worked: at 0 the room of 5119 holds five pieces, 5115 characters; after a 3000-character first
  // part it holds two pieces, 2046.
  const std::size_t most = room / kLinePiece * kLinePiece;
  std::size_t end = content_.find('\n', position_);
  end = end == std::string::npos ? content_.size() : end + 1;
  // A line that does not fit is refused unless nothing follows the part
  // that fits, which then is the whole last line.
  if (end - position_ > most) TooLong();
  line.assign(content_, position_, end - position_);
  position_ = end;
  ++line_number_;
  return true;
}

int LineReader::Next(std::string& line) {
  line.clear();
  if (!Physical(0, line)) return kEndOfFile;
  if (HasPrefix(line, 'k')) {
    DropNewline(line);
    return kKeywordLine;
  }
  if (HasPrefix(line, 'c') && line.size() > 4) {
    DropNewline(line);
    return kColumnLine;
  }
  std::size_t first = 0;
  while (first < line.size() && IsBlank(line[first])) ++first;
  const bool comment = first == line.size() || line[first] == '\n' || line[first] == '#';

  while (line.size() >= 2 && line.back() == '\n' && line[line.size() - 2] == '\\') {
    const std::size_t at = line.size() - 2;
    std::string next;
    line.resize(at);
    if (!Physical(at, next)) break;
    if (comment) {
      std::size_t k = 0;
      while (k < next.size() && IsBlank(next[k])) ++k;
      // Only the first "#" of the next line becomes a blank, so the joined text reads as one
      // comment.
      if (k < next.size() && next[k] == '#') next[k] = ' ';
    }
    line += next;
  }
  if (comment) return kCommentLine;
  CutDataLine(line, first);
  return kDataLine;
}

}  // namespace tables::text
