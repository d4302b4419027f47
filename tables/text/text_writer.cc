#include "text_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "columns.h"
#include "descriptor.h"
#include "file_transaction.h"
#include "element_access.h"
#include "header_record.h"
#include "iraf_adapter.h"
#include "table_error.h"
#include "text_names_line.h"
#include "text_store.h"
#include "text_words.h"

namespace tables::text {
namespace {

constexpr std::size_t kWriteChunk = std::size_t{1} << 20;
constexpr long kWordMax = 1023;  // as the reader takes words

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The name the reader gives column k of a simple table: "c" and k. Any
// other name ("c01", "c", "x2", or "c5" in the first place) would not come
// back.
bool IsSimpleName(const std::string& name, int k) {
  return Lower(name.substr(0, kColumnTextMax)) == "c" + std::to_string(k);
}

// A value must be quoted when the reader would not take it back as it is:
// blanks anywhere split or trim it, "," alone stands for no value, and "#",
// quote characters, backslashes and control characters mean something to
// the line reader outside quotes.
bool MustQuote(const std::string& value) {
  if (value.empty() || value == ",") return true;
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (c == ' ' || c == '#' || c == '"' || c == '\'' || c == '\\' || u < 0x20) return true;
  }
  return false;
}

// Whether `cell` is `word` (which neither begins nor ends in a blank) with
// blanks around it, as a print format that only pads gives it.
bool IsPadded(const std::string& cell, const std::string& word) {
  const std::size_t at = cell.find_first_not_of(' ');
  if (at == std::string::npos) return false;
  return cell.compare(at, cell.find_last_not_of(' ') + 1 - at, word) == 0;
}

// Inside double quotes the word reader decodes backslash escapes; quote
// characters are written as octal escapes, which every reader of the line
// passes over as plain characters. The reader takes every octal digit after
// a backslash into the escape, so a digit from 0 to 7 after an escape is
// an escape too.
std::string Quoted(const std::string& value) {
  std::string out = "\"";
  bool after_escape = false;
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    const bool octal_digit = c >= '0' && c <= '7';
    if (c == '\\') {
      out += "\\\\";
      after_escape = false;
    } else if (c == '"' || c == '\'' || (u < 0x20 && c != '\t') || (after_escape && octal_digit)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", u);
      out += escape;
      after_escape = true;
    } else {
      out += c;
      after_escape = false;
    }
  }
  return out + "\"";
}

// A column name, print format or units in a column definition line.
std::string DefinitionWord(const std::string& word) {
  if (word.empty()) return word;
  return MustQuote(word) ? Quoted(word) : word;
}

std::string TypeWord(int type) {
  switch (type) {
    case kDouble: return " d";
    case kInt: return " i";
    default: return " ch*" + std::to_string(-type);
  }
}

// "INDEFI" in the place the formatter gives "INDEF", keeping the field's
// width where there is a pad blank to give.
std::string UndefinedInt(const std::string& format) {
  std::string text = numbers::FormatInt(format, kUndefInt);
  const std::size_t at = text.find("INDEF");
  if (at == std::string::npos) return "INDEFI";
  text.insert(at + 5, "I");
  if (at > 0 && text[0] == ' ') {
    text.erase(0, 1);
  } else if (text.size() > at + 6 && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

// IRAF's formatter writes at most this many characters; a longer result
// is an error.
constexpr std::size_t kFormatterRoom = 1023;

// A text cell through its print format. A format that only pads ("%-20s",
// "%20s") is applied here, so that a word of any length (a text of up to
// 1022 characters, each escaped in 4) and a field of any width can be
// padded; any other goes through IRAF's formatter, unless the word is too
// long for it, when it is the word alone.
std::string PaddedText(const std::string& format, const std::string& word) {
  std::size_t i = format.size() > 1 && format[0] == '%' ? 1 : format.size();
  const bool left = i < format.size() && format[i] == '-';
  if (left) ++i;
  const std::size_t digits = i;
  std::size_t width = 0;
  for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i) {
    width = std::min<std::size_t>(width * 10 + (format[i] - '0'), kFormatterRoom * 1024);
  }
  const bool pads = i + 1 == format.size() && format[i] == 's' && i > digits;
  if (!pads) return word.size() < kFormatterRoom ? iraf::FormatText(format, word) : word;
  if (width <= word.size()) return word;
  const std::string blanks(width - word.size(), ' ');
  return left ? word + blanks : blanks + word;
}

std::string CellText(const Column& column, int row) {
  const ColumnValues& values = ValuesOf(column);
  switch (values.type()) {
    case kDouble: {
      // A real column's cell keeps the float it reads as.
      const float real = values.Real(row);
      if (real != kUndefReal && numbers::AsksForRealDigits(column.format)) {
        return numbers::FormatRealToReadBack(column.format, real);
      }
      return numbers::FormatDoubleKeepingValue(column.format, values.Double(row));
    }
    case kInt:
      return values.Int(row) == kUndefInt ? UndefinedInt(column.format)
                                          : numbers::FormatInt(column.format, values.Int(row));
    default: {
      // A print format that would cut the word, or add more than blanks to
      // it, is passed by.
      const std::string word = ValueWord(values.Text(row));
      const std::string cell = PaddedText(column.format, word);
      return IsPadded(cell, word) ? cell : word;
    }
  }
}

// Whether a simple table's reader would take `cell` back into a column of
// this type: a text value must come back as it is (that reader also cuts
// the blanks a quoted value ends in), not look like a number nor begin with
// a comma (which it skips); numbers must keep their kind.
bool ReadsBackAs(const std::string& cell, const Column& column, int row) {
  long ip = 1;
  std::string word;
  WordShape shape;
  if (NextValueWord(cell, ip, word, kWordMax, shape) <= 0) return false;
  if (!word.empty() && word[0] == ',') return false;
  switch (column.type) {
    case kDouble: return shape.type == kDouble;
    case kInt: return shape.type == kInt;
    default: return shape.type == kOldCharacter && word == ValuesOf(column).Text(row);
  }
}

// Whether the reader would take a simple table's first row for a line of
// names (text_names_line.h): every column text, a second row, the first
// row's texts names columns may have, and the second row's texts rdb type
// words or the file's first line the ECSV mark. (The rule that looks for
// numbers below the first row never holds: a simple table's text cells do
// not read back as numbers, see ReadsBackAs.)
bool FirstRowReadsAsNames(const Table& table) {
  if (table.nrows < 2 || table.ncols == 0) return false;
  std::vector<std::string> first, second;
  for (int k = 0; k < table.ncols; ++k) {
    const ColumnValues& values = ValuesOf(*table.columns[k]);
    if (values.type() >= 0) return false;
    first.push_back(values.Text(1));
    second.push_back(values.Text(2));
  }
  if (!AreColumnNames(first)) return false;
  const bool ecsv = table.npar == 0 && IsEcsvFirstLine(table.comment_buffer);
  return ecsv || IsRdbTypeLine(first, second);
}

// Whether the columns alone need definitions; the values may need them too
// (ReadsBackAs).
bool ColumnsNeedDefinitions(const Table& table) {
  // Without a data line a simple table would read back without columns.
  if (table.ncols > 0 && table.nrows == 0) return true;
  if (FirstRowReadsAsNames(table)) return true;
  for (int k = 0; k < table.ncols; ++k) {
    const Column& column = *table.columns[k];
    if (!column.units.empty() || !IsSimpleName(column.name, k + 1)) return true;
  }
  return false;
}

// Where the keyword and the value of a keyword line lie, as the reader
// finds them: "#k ", blanks, the keyword, then "=" with blanks around it.
struct KeywordLineLayout {
  std::size_t key = 0, key_end = 0, value = 0;
};

KeywordLineLayout LayoutOf(const std::string& line) {
  KeywordLineLayout at;
  std::size_t i = std::min<std::size_t>(3, line.size());
  while (i < line.size() && IsBlank(line[i])) ++i;
  at.key = i;
  while (i < line.size() && !IsBlank(line[i]) && line[i] != '=') ++i;
  at.key_end = i;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i < line.size() && line[i] == '=') ++i;
  while (i < line.size() && IsBlank(line[i])) ++i;
  at.value = i;
  return at;
}

// A keyword line as it is written. The reader reads one line per keyword,
// so a newline would end the keyword there and start a data line. A newline
// in a quoted value becomes the escape the value reader decodes; a text
// value without quotes (the whole rest of the line) is quoted, with its
// backslashes and double quotes escaped. A newline elsewhere (in a comment,
// the keyword, or after a number) has no written form the reader takes
// back, and the table is not written.
std::string KeywordLineText(const std::string& line) {
  if (line.find('\n') == std::string::npos) return line;
  const KeywordLineLayout at = LayoutOf(line);
  const std::size_t value = at.value;
  std::string out = line.substr(0, value);
  const char quote = value < line.size() ? line[value] : '\0';
  auto refuse = [&] {
    Fail(kErrBadArgument, "keyword `" + line.substr(at.key, at.key_end - at.key) +
                              "' holds a newline outside its value, which a text table "
                              "can't keep");
  };
  if (line.find('\n') < value) refuse();
  if (quote == '"' || quote == '\'') {
    std::size_t i = value + 1;
    // A quote doubled inside the value is one of its characters.
    for (; i < line.size() && (line[i] != quote || (i + 1 < line.size() && line[i + 1] == quote));
         ++i) {
      if ((line[i] == '\\' || line[i] == quote) && i + 1 < line.size()) ++i;
    }
    const std::size_t end = std::min(i + 1, line.size());
    for (std::size_t k = value; k < end; ++k) {
      out += line[k] == '\n' ? std::string("\\n") : std::string(1, line[k]);
    }
    if (line.find('\n', end) != std::string::npos) refuse();
    return out + line.substr(end);
  }
  if (header::RecordFromKeywordLine(line)[8] != 't') refuse();
  out += '"';
  for (std::size_t k = value; k < line.size(); ++k) {
    const char c = line[k];
    if (c == '\n') {
      out += "\\n";
    } else {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
  }
  return out + '"';
}

// The column definitions (where the table has them), keyword lines and
// comments that come before the data lines.
std::string HeadText(const Table& table, bool definitions) {
  std::string out;
  if (definitions) {
    for (int k = 0; k < table.ncols; ++k) {
      const Column& column = *table.columns[k];
      out += "#c " + DefinitionWord(column.name) + TypeWord(column.type) + " " +
             DefinitionWord(column.format) + " " + DefinitionWord(column.units) + "\n";
    }
  }
  for (int n = 1; n <= table.npar && n <= static_cast<int>(table.keyword_lines.size()); ++n) {
    out += KeywordLineText(table.keyword_lines[n - 1]) + "\n";
  }
  return out + table.comment_buffer;
}

using Sink = std::function<void(std::string_view)>;

// The data lines, given to `put` a block at a time, so that no more than a
// block of the file's text is held. Without definitions, stops (false) at
// the first value a simple table would not read back as it is.
bool PutDataLines(const Table& table, bool definitions, const Sink& put) {
  std::string block, cell;
  block.reserve(kWriteChunk + 4096);
  for (int row = 1; row <= table.nrows; ++row) {
    for (int k = 0; k < table.ncols; ++k) {
      if (k > 0) block += ' ';
      cell = CellText(*table.columns[k], row);
      if (!definitions && !ReadsBackAs(cell, *table.columns[k], row)) return false;
      block += cell;
    }
    block += '\n';
    if (block.size() >= kWriteChunk) {
      put(block);
      block.clear();
    }
  }
  if (!block.empty()) put(block);
  return true;
}

// Whether the table is written with column definitions: it has them, its
// columns need them, or (looked at only where `look_at_values`) one of its
// values would not read back from a simple table.
bool NeedsDefinitions(const Table& table, bool look_at_values) {
  if (table.subtype == kTextWithDefinitions || ColumnsNeedDefinitions(table)) return true;
  return look_at_values && !PutDataLines(table, false, [](std::string_view) {});
}

void WriteAll(long fd, std::string_view text) {
  for (std::size_t at = 0; at < text.size(); at += kWriteChunk) {
    iraf::WriteText(fd, text.data() + at, std::min(kWriteChunk, text.size() - at));
  }
}

}  // namespace

std::string ValueWord(const std::string& value) {
  return MustQuote(value) ? Quoted(value) : value;
}

// The table's text, given to `put` as it is made; whether it has column
// definitions. A simple table whose values turn out not to read back from
// one is given again, with definitions, from the start, once `restart` has
// dropped what was put.
bool PutTable(const Table& table, const Sink& put, const std::function<void()>& restart) {
  bool definitions = NeedsDefinitions(table, false);
  put(HeadText(table, definitions));
  if (!PutDataLines(table, definitions, put)) {
    definitions = true;
    restart();
    put(HeadText(table, definitions));
    PutDataLines(table, definitions, put);
  }
  return definitions;
}

std::string TableText(Table& table) {
  std::string out;
  const bool definitions = PutTable(
      table, [&out](std::string_view block) { out += block; }, [&out] { out.clear(); });
  if (definitions) table.subtype = kTextWithDefinitions;
  return out;
}

void WriteTable(Table& table) {
  if (!table.modified) return;
  if (table.name == "STDOUT" || table.name == "STDERR") {
    // A stream cannot be taken back: the values are looked at first.
    const bool definitions = NeedsDefinitions(table, true);
    if (definitions) table.subtype = kTextWithDefinitions;
    long fd = table.file;
    if (fd == 0) fd = iraf::OpenFile(table.name, iraf::kNewFile, iraf::FileKind::kText);
    const Sink put = [fd](std::string_view block) { WriteAll(fd, block); };
    put(HeadText(table, definitions));
    PutDataLines(table, definitions, put);
    iraf::FlushFile(fd);
    table.file = 0;
    return;
  }

  // The lines go to the new file as they are made.
  bool definitions = false;
  const long fd = iraf::BeginReplacement(table.name, iraf::FileKind::kText);
  try {
    definitions = PutTable(
        table, [fd](std::string_view block) { WriteAll(fd, block); },
        [fd] {
          iraf::SeekUnit(fd, 1);
          iraf::TruncateFile(fd, 0);
        });
    // The new file takes the table's name when the running call commits.
    iraf::FlushFile(fd);
  } catch (...) {
    iraf::DiscardFile(fd);
    throw;
  }
  if (definitions) table.subtype = kTextWithDefinitions;
  // Then its handle takes the place of the table's own (which names the
  // file replaced, and goes), and keeps the file for its writer until the
  // close: no other process may write it meanwhile. Undone, the table
  // keeps its own.
  const Handle handle = table.handle;
  const long own = std::exchange(table.file, 0);
  const auto keep = [handle, fd, own](bool replaced) {
    Table* open = FindTable(handle);
    const long kept = replaced ? fd : own, gone = replaced ? own : fd;
    if (open != nullptr && open->file == 0) {
      open->file = kept;
    } else if (kept != 0) {
      iraf::DiscardFile(kept);
    }
    if (gone != 0) iraf::DiscardFile(gone);
  };
  FileTransaction::AfterCommit([keep, fd] { keep(iraf::TookItsName(fd)); });
  FileTransaction::AfterUndo([keep] { keep(false); });
}

}  // namespace tables::text
