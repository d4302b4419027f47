#include "text_lines.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "table_error.h"

namespace tables::text {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool HasPrefix(std::string_view line, char letter) {
  return line.size() >= 3 && line[0] == '#' &&
         (line[1] == letter || line[1] == letter - 'a' + 'A') && line[2] == ' ';
}

std::string_view WithoutNewline(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return line;
}

bool Continues(std::string_view line) {
  return line.size() >= 2 && line.back() == '\n' && line[line.size() - 2] == '\\';
}

[[noreturn]] void TooLong(std::size_t most) {
  Fail(kErrBadArgument, "Unknown table type, or line too long for text file: a line of more than " +
                            std::to_string(most) +
                            " characters, longer than any table the library can hold");
}

// A data line cut at its newline or at its comment: a "#" outside a quoted
// value that does not follow a backslash. Quotes are read as the word
// reader reads them: a quote character opens a quoted value only where a
// word begins (after a blank or tab, at the line's first word, or right
// after a quoted value), and only its own kind closes it (the other kind is
// an ordinary character inside it: "it's"); inside, a backslash escapes the
// character after it, and a doubled quote is one of its characters
// ("O""Neil"). A quote inside a word (it's, O'Brien, 5') is one of its
// characters.
std::string_view CutDataLine(std::string_view line, std::size_t first) {
  // Most data lines hold no comment and no quote: they end at their
  // newline, which a few fast searches find.
  const char* rest = line.data() + first;
  const std::size_t left = line.size() - first;
  if (std::memchr(rest, '#', left) == nullptr && std::memchr(rest, '"', left) == nullptr &&
      std::memchr(rest, '\'', left) == nullptr) {
    const void* newline = std::memchr(rest, '\n', left);
    return newline == nullptr
               ? line
               : line.substr(0, static_cast<std::size_t>(static_cast<const char*>(newline) - line.data()));
  }
  // Most characters mean nothing here: they are passed by a look-up each.
  static constexpr auto kSpecial = [] {
    std::array<bool, 256> special{};
    for (unsigned char c : {'\n', '#', '"', '\''}) special[c] = true;
    return special;
  }();
  std::size_t closed_at = std::string_view::npos;  // just past the last quoted value
  std::size_t i = first;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (!kSpecial[static_cast<unsigned char>(c)]) continue;
    if (c == '\n') break;
    if (c == '#') {
      if (i == 0 || line[i - 1] != '\\') break;
      continue;
    }
    // A quote: it opens a value only where a word begins.
    if (i != first && !IsBlank(line[i - 1]) && i != closed_at) continue;
    const char open = c;
    for (++i;; ++i) {
      if (i >= line.size()) Fail(kErrBadArgument, "a quoted text is not closed");
      if (line[i] == '\\' && i + 1 < line.size()) {
        ++i;
      } else if (line[i] == open) {
        if (i + 1 < line.size() && line[i + 1] == open) {
          ++i;  // a doubled quote is one quote character of the value
        } else {
          break;
        }
      }
    }
    closed_at = i + 1;
  }
  return line.substr(0, i);
}

}  // namespace

LineReader::LineReader(Source source, std::size_t most_line, std::size_t block)
    : source_(std::move(source)), most_line_(most_line), block_(std::max<std::size_t>(block, 1)) {}

LineReader::LineReader(std::string content)
    : most_line_(kMostLineCharacters), block_(std::max<std::size_t>(content.size(), 1)) {
  auto held = std::make_shared<std::string>(std::move(content));
  auto given = std::make_shared<std::size_t>(0);
  source_ = [held, given](char* buffer, std::size_t room) {
    const std::size_t n = std::min(room, held->size() - *given);
    std::memcpy(buffer, held->data() + *given, n);
    *given += n;
    return n;
  };
}

bool LineReader::Fill() {
  if (at_end_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // The buffer grows only for a line longer than what it holds.
  if (buffer_.size() - end_ < block_) buffer_.resize(std::max(2 * buffer_.size(), end_ + block_));
  const std::size_t n = source_(buffer_.data() + end_, buffer_.size() - end_);
  if (n == 0) {
    at_end_ = true;
    return false;
  }
  if (const void* zero = std::memchr(buffer_.data() + end_, '\0', n)) {
    // A text table holds no 0 bytes; a file with them is binary.
    const char* at = static_cast<const char*>(zero);
    line_number_ = physical_lines_ + 1 +
                   static_cast<int>(std::count(static_cast<const char*>(buffer_.data() + begin_), at, '\n'));
    Fail(kErrBadArgument, "Unknown table type, or line too long for text file: it holds a 0 byte");
  }
  end_ += n;
  return true;
}

bool LineReader::Physical(std::string_view& line, std::size_t joined) {
  std::size_t scanned = begin_;
  for (;;) {
    const void* found = std::memchr(buffer_.data() + scanned, '\n', end_ - scanned);
    if (found != nullptr) {
      const std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data());
      std::size_t length = stop - begin_ + 1;
      // A CR before the newline is part of the line's end.
      if (length >= 2 && buffer_[stop - 1] == '\r') {
        buffer_[stop - 1] = '\n';
        --length;
      }
      if (joined + length - 1 > most_line_) TooLong(most_line_);
      line = std::string_view(buffer_.data() + begin_, length);
      bytes_read_ += stop + 1 - begin_;
      begin_ = stop + 1;
      ++physical_lines_;
      return true;
    }
    // A CR may yet turn out to belong to the line's end.
    if (joined + (end_ - begin_) > most_line_ + 1) TooLong(most_line_);
    const std::size_t held = end_ - begin_;
    if (!Fill()) break;
    scanned = held;  // Fill moved what was held to the front
  }
  if (begin_ == end_) return false;
  if (joined + (end_ - begin_) > most_line_) TooLong(most_line_);
  line = std::string_view(buffer_.data() + begin_, end_ - begin_);
  bytes_read_ += end_ - begin_;
  begin_ = end_;
  ++physical_lines_;
  return true;
}

int LineReader::Next(std::string_view& line) {
  line_number_ = physical_lines_ + 1;
  const bool first_line = physical_lines_ == 0;
  if (!Physical(line, 0)) return kEndOfFile;
  // A UTF-8 byte-order mark, as some editors begin a file with, is no
  // part of the first line.
  if (first_line && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  if (HasPrefix(line, 'k')) {
    line = WithoutNewline(line);
    return kKeywordLine;
  }
  if (HasPrefix(line, 'c') && line.size() > 4) {
    line = WithoutNewline(line);
    return kColumnLine;
  }
  std::size_t first = 0;
  while (first < line.size() && IsBlank(line[first])) ++first;
  const bool comment = first == line.size() || line[first] == '\n' || line[first] == '#';

  if (Continues(line)) {
    // The next physical line may take the place of this one in the buffer.
    joined_.assign(line.substr(0, line.size() - 2));
    std::string_view next;
    while (Physical(next, joined_.size())) {
      const std::size_t at = joined_.size();
      joined_ += next;
      if (comment) {
        std::size_t k = at;
        while (k < joined_.size() && IsBlank(joined_[k])) ++k;
        if (k < joined_.size() && joined_[k] == '#') joined_[k] = ' ';
      }
      if (!Continues(joined_)) break;
      joined_.resize(joined_.size() - 2);
    }
    line = joined_;
  }
  if (comment) return kCommentLine;
  line = CutDataLine(line, first);
  return kDataLine;
}

}  // namespace tables::text
