#include "text_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>

#include "columns.h"
#include "element_access.h"
#include "iraf_adapter.h"
#include "number_text.h"
#include "parameters.h"
#include "table_error.h"
#include "text_ecsv_header.h"
#include "text_lines.h"
#include "text_names_line.h"
#include "text_store.h"
#include "text_words.h"
#include "word_reader.h"

namespace tables::text {
namespace {

constexpr long kWordMax = 1023;
constexpr std::size_t kDefinitionWordMax = 79;
constexpr int kMaxDoubleWidth = 25;
constexpr int kMaxPrecision = 16;
constexpr int kMaxIntWidth = 11;

// Errors name the line and the file where the reader reads them (ReadTable).
[[noreturn]] void TooLongValue(const std::string& column) {
  Fail(kErrBadArgument, "string in column " + column +
                            " is too long for a table; the maximum is 1022");
}

[[noreturn]] void TooManyColumns() {
  Fail(kErrBadArgument, "tbtopn:  a definition of column " + std::to_string(kMaxColumns + 1) +
                            "; a table holds at most " + std::to_string(kMaxColumns));
}

Column& NthColumn(Table& table, int k) { return *table.columns[k - 1]; }

// Room for `row` in the store, and the row counted.
void MakeRoom(Table& table, int row) {
  if (row > table.allrows) ChangeSizes(table, -1, -1, -1, RowsToAllocate(row));
  table.nrows = std::max(table.nrows, row);
}

// The rows to allocate when data line `row` finds the store full, `read`
// bytes into a file of `file_bytes` (0: not known). Besides the step that
// makes the store grow geometrically, the rows the whole file would give
// at the rate of rows to bytes read so far, so that a large file is
// mostly stored without growing the store again; but never more rows than
// would take as many bytes in the store as the file holds, so that lines
// at the start shorter than the rest cost no more than that.
int ReservedRows(const Table& table, int row, std::size_t read, std::size_t file_bytes) {
  const int step = RowsToAllocate(row);
  if (read == 0 || file_bytes <= read) return step;
  std::size_t row_bytes = 0;
  for (int k = 0; k < table.ncols; ++k) row_bytes += ValuesOf(*table.columns[k]).bytes_per_row();
  const double expected = static_cast<double>(row) * static_cast<double>(file_bytes) /
                              static_cast<double>(read) * 1.02 + kRowStep;
  const double most = row_bytes == 0 ? expected
                                     : static_cast<double>(file_bytes) / static_cast<double>(row_bytes);
  const double rows = std::min({expected, most, static_cast<double>(kMaxAllocatedRows)});
  return std::max(step, static_cast<int>(rows));
}

// tbzpbt: one value text into a cell, converted to the column's type.
void StoreValue(Table& table, Column& column, int row, std::string_view text) {
  MakeRoom(table, row);
  PutCellText(column, row, text);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// A word that stands for no value in a number column: IRAF's undefined
// values, exactly (INDEF, and INDEFI, INDEFR, INDEFD, INDEFS, INDEFL as
// IRAF writes them per type), and the not-a-number and infinities other
// programs write ("nan", "-inf", "Infinity"), which a text table's number
// cells do not hold. "INDEFINITE" is a text.
bool IsUndefinedWord(std::string_view word) {
  if (word.empty() || (word[0] >= '0' && word[0] <= '9') || word[0] == '.') return false;
  if (IsUndefinedNumberWord(word)) return true;
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) word.remove_prefix(1);
  return EqualsIgnoringCase(word, "nan") || EqualsIgnoringCase(word, "inf") ||
         EqualsIgnoringCase(word, "infinity");
}

// tbbwrd, and what a value word needs beyond it: a number's width is at
// least its length (tbbwrd leaves out a sign before an exponent form), an
// integer beyond the int range is a double, which an int column could
// hold only as undefined, and an undefined word is a number's.
int NextWord(const LineWords& line, std::string_view text, long& ip, std::string& word,
             WordShape& shape) {
  const long start = ip;
  const int taken = line.Next(ip, word, kWordMax, shape);
  if (taken <= 0) return taken;
  if (IsUndefinedWord(word)) {
    if (shape.type == kOldCharacter && !QuotedWordAt(text, static_cast<std::size_t>(start - 1))) {
      shape.type = kDouble;
      shape.width = static_cast<int>(word.size());
      shape.precision = 1;
      shape.letter = 'g';
    }
    return taken;
  }
  if (shape.type == kInt || shape.type == kDouble) {
    shape.width = std::max(shape.width, static_cast<int>(word.size()));
  }
  if (shape.type == kInt && IntFromText(word) == kUndefInt) {
    shape.type = kDouble;
    shape.letter = 'g';
  }
  return taken;
}

// The next word of a simple table's data line when it is a plain decimal
// number (numbers::ScanPlainDecimal) that ends at a blank, a tab or the
// line's end: the word and its shape as NextWord gives them, found in the
// scan that also gives its value. False, and nothing taken, for any other
// word (or none), which NextWord reads: most words of most tables are
// such numbers, and are read once instead of by the word reader, the
// shape reader and the number reader in turn.
bool TakePlainNumber(std::string_view line, long& ip, std::string_view& word, WordShape& shape,
                     numbers::PlainDecimal& plain) {
  std::size_t pos = static_cast<std::size_t>(ip - 1);
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  const std::string_view rest = line.substr(pos);
  if (!numbers::ScanPlainDecimal(rest, plain)) return false;
  if (plain.length < rest.size()) {
    const char after = rest[plain.length];
    if (after != ' ' && after != '\t' && after != '\n') return false;
  }
  // A sign before a point ("-.5") makes a text of the word; an integer of
  // 10 digits may be beyond an int's range.
  constexpr std::size_t kSurelyIntDigits = 9;
  if ((plain.sign && plain.integer_digits == 0) ||
      (!plain.point && plain.integer_digits > kSurelyIntDigits)) {
    return false;
  }
  word = rest.substr(0, plain.length);
  const int length = static_cast<int>(plain.length);
  shape.precision = static_cast<int>(plain.integer_digits + plain.decimals);
  if (plain.point) {
    shape.type = kDouble;
    shape.letter = 'g';
    shape.width = std::max(shape.precision + 2, length);
  } else {
    shape.type = kInt;
    shape.letter = 'd';
    shape.width = std::max(shape.precision + 1, length);
  }
  ip = static_cast<long>(pos + plain.length) + 1;
  return true;
}

// The text each cell of a simple table's number column has in the file,
// kept until the column's type is settled, so that a column that turns to
// text holds every cell as it was written ("0012", "1.0", "-0.0", "nan").
// Most number words are plain decimals that their value printed with as
// many decimals gives back exactly ("-12", "2.50", "5."; at most 15
// significant digits, which a double keeps): such a cell keeps one byte,
// the form to print it in. Any other word keeps its text.
class CellTexts {
 public:
  // The word of `row` (rows come in order).
  void Keep(int row, std::string_view word) { Keep(row, word, PlainForm(word)); }
  // The same for a word scanned as a plain decimal already (all of it),
  // whose cell holds its value: a word of more digits than a form keeps
  // needs no text of its own either where it is its double's shortest
  // decimal (as the library and other programs write doubles), which is
  // printed again from the double.
  void Keep(int row, std::string_view word, const numbers::PlainDecimal& plain,
            const ColumnValues& values) {
    std::uint8_t form = PlainForm(word, plain);
    if (form == kKept && plain.point && values.type() == kDouble &&
        Shortest(values.Double(row)) == word) {
      form = kShortest;
    }
    Keep(row, word, form);
  }

  // The text of `row` of a column of these values; false where the file
  // gave the cell no word.
  bool Text(const ColumnValues& values, int row, std::string& text) const {
    const std::uint8_t form =
        static_cast<std::size_t>(row) <= forms_.size() ? forms_[row - 1] : kNoWord;
    if (form == kNoWord) return false;
    if (form == kKept) {
      const auto at = std::lower_bound(kept_rows_.begin(), kept_rows_.end(), row);
      const std::size_t k = static_cast<std::size_t>(at - kept_rows_.begin());
      const std::size_t begin = k == 0 ? 0 : kept_ends_[k - 1];
      text.assign(kept_, begin, kept_ends_[k] - begin);
      return true;
    }
    if (values.type() == kInt) {
      text = std::to_string(values.Int(row));
      return true;
    }
    if (form == kShortest) {
      text = Shortest(values.Double(row));
      return true;
    }
    char digits[400];
    if (form == kWhole) {
      std::snprintf(digits, sizeof digits, "%.0f", values.Double(row));
    } else {
      std::snprintf(digits, sizeof digits, "%#.*f", static_cast<int>(form), values.Double(row));
    }
    text = digits;
    return true;
  }

 private:
  static constexpr std::uint8_t kKept = 255, kNoWord = 254, kWhole = 253, kShortest = 252;
  // Forms below this are counts of decimals.
  static constexpr std::size_t kMostDecimals = kShortest;
  static constexpr std::size_t kMostPlainDigits = 15;

  void Keep(int row, std::string_view word, std::uint8_t form) {
    const auto index = static_cast<std::size_t>(row - 1);
    if (forms_.size() > index) {
      forms_[index] = form;
    } else {
      if (forms_.size() < index) forms_.resize(index, kNoWord);
      forms_.push_back(form);
    }
    if (form != kKept) return;
    kept_rows_.push_back(row);
    kept_.append(word);
    kept_ends_.push_back(kept_.size());
  }

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  // The shortest decimal without an exponent that reads back as `value`.
  static std::string Shortest(double value) {
    char digits[400];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed).ptr;
    return std::string(digits, end);
  }

  // kWhole for an integer, the count of decimals for a number with a
  // point, kKept for any other word.
  static std::uint8_t PlainForm(std::string_view word) {
    std::size_t i = word.empty() || word[0] != '-' ? 0 : 1;
    const bool negative = i == 1;
    const std::size_t integer = i;
    while (i < word.size() && IsDigit(word[i])) ++i;
    const std::size_t integer_digits = i - integer;
    if (integer_digits == 0 || (integer_digits > 1 && word[integer] == '0')) return kKept;
    const bool zero_integer = word[integer] == '0';
    if (i == word.size()) {
      // "-0" is no int's text.
      return integer_digits <= kMostPlainDigits && !(negative && zero_integer) ? kWhole : kKept;
    }
    if (word[i] != '.') return kKept;
    const std::size_t fraction = ++i;
    while (i < word.size() && IsDigit(word[i])) ++i;
    if (i != word.size()) return kKept;
    const std::size_t decimals = i - fraction;
    std::size_t significant = integer_digits + decimals;
    if (zero_integer) {
      significant = decimals;
      for (std::size_t k = fraction; k < i && word[k] == '0'; ++k) --significant;
    }
    if (significant > kMostPlainDigits || decimals >= kMostDecimals) return kKept;
    return static_cast<std::uint8_t>(decimals);
  }

  // The same from the scan of the whole word.
  static std::uint8_t PlainForm(std::string_view word, const numbers::PlainDecimal& plain) {
    if ((plain.sign && !plain.negative) || plain.integer_digits == 0) return kKept;
    const char first_digit = word[plain.sign ? 1 : 0];
    if (plain.integer_digits > 1 && first_digit == '0') return kKept;
    const bool zero_integer = first_digit == '0';
    if (!plain.point) {
      return plain.integer_digits <= kMostPlainDigits && !(plain.negative && zero_integer) ? kWhole
                                                                                          : kKept;
    }
    // Below 1, the significant digits are those of the digits' integer,
    // which has no leading zeros.
    constexpr std::uint64_t kFirstTooLong = 1000000000000000;  // 10^kMostPlainDigits
    const bool too_long = zero_integer
                              ? plain.digits >= kFirstTooLong
                              : plain.integer_digits + plain.decimals > kMostPlainDigits;
    if (too_long || plain.decimals >= kMostDecimals) return kKept;
    return static_cast<std::uint8_t>(plain.decimals);
  }

  std::vector<std::uint8_t> forms_;
  std::vector<int> kept_rows_;
  std::vector<std::size_t> kept_ends_;
  std::string kept_;
};

// What a simple table's reader learns of each column from its values.
struct Inference {
  int width = 0;
  int precision = 0;
  char letter = 's';
};

// ---- Type changes of a simple table's columns --------------------------------

// tbzi2d
void IntToDouble(Table& table, Column& column) {
  const ColumnValues& old = ValuesOf(column);
  ColumnValues values(kDouble, old.rows());
  for (int row = 1; row <= table.nrows && row <= old.rows(); ++row) {
    if (old.Int(row) != kUndefInt) values.SetDouble(row, old.Int(row));
  }
  ReplaceValues(column, std::move(values));
}

// tbzi2t, tbzd2t: each cell as the file gave it.
void NumberToText(Table& table, Column& column, int width, const CellTexts& texts) {
  const ColumnValues& old = ValuesOf(column);
  ColumnValues values(-width, old.rows());
  std::string text;
  for (int row = 1; row <= table.nrows && row <= old.rows(); ++row) {
    if (texts.Text(old, row, text)) values.SetText(row, text);
  }
  ReplaceValues(column, std::move(values));
}

std::string DoubleFormat(int width, int precision, char letter, bool left) {
  const int w = std::min(width, kMaxDoubleWidth);
  int p = precision;
  if (letter == 'g' && p < w - 2) p = w - 2;
  p = std::min(p, kMaxPrecision);
  return std::string("%") + (left ? "-" : "") + std::to_string(w) + "." +
         std::to_string(p) + letter;
}

// ---- Simple text tables ---------------------------------------------------------

class SimpleReader {
 public:
  explicit SimpleReader(Table& table) : table_(table) {}

  // tbzcol. The columns are added together, at the cost of their number;
  // a line of more values than a table holds columns is refused at the
  // first value past the bound.
  void DefineColumns(std::string_view line) {
    std::vector<ColumnSpec> specs;
    ColumnsOfLine(line, table_.ncols, specs, inference_);
    AddColumns(table_, specs);
    texts_.resize(inference_.size());
  }

  static bool IsImageHeader(std::string_view line) { return line.substr(0, 10) == "SIMPLE  = "; }

  // Whether a column holds numbers, one defined at least.
  bool HasNumberColumn() const {
    for (int k = 1; k <= table_.ncols; ++k) {
      const Column& column = NthColumn(table_, k);
      if (column.type < 0) continue;
      const ColumnValues& values = ValuesOf(column);
      for (int row = 1; row <= table_.nrows; ++row) {
        if (!values.IsUndefined(row)) return true;
      }
    }
    return false;
  }

  // The columns named `names`, one each, and typed as `types` declares
  // (where it gives a type per name): a text column keeps each cell's
  // text as the file has it, whole numbers declared floating turn double;
  // columns without rows take the declared type, text by default.
  void TakeNames(const std::vector<std::string>& names, const std::vector<DeclaredType>& types) {
    for (int k = 1; k <= table_.ncols && k <= static_cast<int>(names.size()); ++k) {
      Column& column = NthColumn(table_, k);
      column.name = names[k - 1];
      if (types.size() != names.size()) continue;
      Inference& seen = inference_[k - 1];
      const DeclaredType type = types[k - 1];
      if (type == DeclaredType::kText && column.type >= 0) {
        NumberToText(table_, column, std::max(seen.width, 1), texts_[k - 1]);
        texts_[k - 1] = CellTexts();
        seen.letter = 's';
      } else if (type == DeclaredType::kFloating && column.type == kInt) {
        IntToDouble(table_, column);
        seen.letter = 'g';
      } else if (column.type < 0 && table_.nrows > 0 &&
                 (type == DeclaredType::kWhole || type == DeclaredType::kFloating)) {
        TextToNumbers(column, seen);
      } else if (table_.nrows == 0 && type == DeclaredType::kFloating) {
        ReplaceValues(column, ColumnValues(kDouble, ValuesOf(column).rows()));
        seen = Inference{15, 7, 'g'};
      } else if (table_.nrows == 0 && type == DeclaredType::kWhole) {
        ReplaceValues(column, ColumnValues(kInt, ValuesOf(column).rows()));
        seen = Inference{kMaxIntWidth, 0, 'd'};
      }
    }
  }

  // A text column declared a number one whose cells are all numbers or
  // empty (an ECSV file writes a masked value as "") as that number
  // column, its empty cells undefined; where a cell is another text it
  // stays as it is.
  void TextToNumbers(Column& column, Inference& seen) {
    const ColumnValues& old = ValuesOf(column);
    std::vector<std::string> cells(static_cast<std::size_t>(table_.nrows));
    Inference numbers{0, 0, 'd'};
    int type = kInt;
    for (int row = 1; row <= table_.nrows; ++row) {
      std::string& cell = cells[row - 1];
      cell = old.Text(row);
      if (cell.empty()) continue;
      long ip = 1;
      WordShape shape;
      const LineWords words(cell, true);
      if (NextWord(words, cell, ip, word_, shape) <= 0 || word_ != cell ||
          (shape.type != kInt && shape.type != kDouble) || IsUndefinedWord(cell)) {
        return;
      }
      if (shape.type == kDouble) type = kDouble;
      numbers.width = std::max(numbers.width, shape.width);
      numbers.precision = std::max(numbers.precision, shape.precision);
      MergeLetter(numbers, shape);
    }
    if (type == kDouble && numbers.letter == 'd') numbers.letter = 'g';
    ReplaceValues(column, ColumnValues(type, old.rows()));
    for (int row = 1; row <= table_.nrows; ++row) {
      if (!cells[row - 1].empty()) PutCellText(column, row, cells[row - 1]);
    }
    seen = numbers;
  }

  // A held first line made row 1 after all, above the rows read from the
  // lines after it: being all texts it turns every column text, each cell
  // keeping the text the file has, as if it had been read first.
  void PrependLine(std::string_view line) {
    std::vector<ColumnSpec> specs;
    std::vector<Inference> first;
    ColumnsOfLine(line, 0, specs, first);
    for (int k = 1; k <= table_.ncols; ++k) {
      Column& column = NthColumn(table_, k);
      Inference& seen = inference_[k - 1];
      if (k <= static_cast<int>(first.size())) seen.width = std::max(seen.width, first[k - 1].width);
      seen.letter = 's';
      if (column.type >= 0) {
        NumberToText(table_, column, seen.width, texts_[k - 1]);
        texts_[k - 1] = CellTexts();
      } else {
        WidenText(column, seen.width, table_.nrows);
      }
    }
    ShiftRows(table_, 1, 1);
    SetRowsUndefined(table_, 1, 1);
    long ip = 1;
    WordShape shape;
    const LineWords words(line, true);
    for (int k = 1; k <= table_.ncols && NextWord(words, line, ip, word_, shape) > 0; ++k) {
      StoreValue(table_, NthColumn(table_, k), 1, word_);
    }
  }

  // tbzmem
  void StoreLine(std::string_view line, int row) {
    long ip = 1;
    WordShape shape;
    const LineWords words(line, true);
    for (int k = 1;; ++k) {
      std::string_view word;
      numbers::PlainDecimal plain;
      const bool plain_number = TakePlainNumber(line, ip, word, shape, plain);
      if (!plain_number) {
        if (NextWord(words, line, ip, word_, shape) <= 0) break;
        word = word_;
      }
      if (k > table_.ncols) {
        Fail(kErrBadArgument,
             "column " + std::to_string(k) + " found that was not defined in first row");
      }
      if (shape.width > kMaxTextWidth) TooLongValue(NthColumn(table_, k).name);
      Inference& seen = inference_[k - 1];
      seen.width = std::max(seen.width, shape.width);
      seen.precision = std::max(seen.precision, shape.precision);
      // A value that begins with a comma is a placeholder for no value.
      if (!word.empty() && word[0] == ',') {
        MakeRoom(table_, row);
        continue;
      }
      Column& column = NthColumn(table_, k);
      if (column.type < 0) {
        if (shape.width > -column.type) WidenText(column, seen.width, table_.nrows);
      } else if (shape.type == kOldCharacter) {
        NumberToText(table_, column, std::max(seen.width, -column.type), texts_[k - 1]);
        texts_[k - 1] = CellTexts();
        seen.letter = 's';
      } else {
        const bool undefined = !plain_number && IsUndefinedWord(word);
        // IRAF's undefined words stand for no text either.
        if (!plain_number && word.rfind(kUndefText, 0) != 0) texts_[k - 1].Keep(row, word);
        if (undefined) {
          StoreValue(table_, column, row, "");
          continue;
        }
        if (column.type == kInt && shape.type == kDouble) IntToDouble(table_, column);
        if (column.type == kDouble) MergeLetter(seen, shape);
        if (plain_number) {
          MakeRoom(table_, row);
          PutCellText(column, row, word, plain);
          texts_[k - 1].Keep(row, word, plain, ValuesOf(column));
          continue;
        }
      }
      StoreValue(table_, column, row, word);
    }
  }

  // Print formats and field lengths from what the values showed.
  void Finish() {
    for (int k = 1; k <= table_.ncols; ++k) {
      Column& column = NthColumn(table_, k);
      const Inference& seen = inference_[k - 1];
      if (column.type == kDouble) {
        column.format = DoubleFormat(seen.width, seen.precision, seen.letter, false);
      } else if (column.type == kInt) {
        column.format = "%" + std::to_string(std::min(seen.width, kMaxIntWidth)) + "d";
      } else {
        column.format = "%-" + std::to_string(seen.width) + "s";
      }
      column.format = column.format.substr(0, kColumnTextMax);
      column.length = column.type < 0 ? (seen.width + 1) / 2 : FieldLength(column.type);
      column.nelem = 1;
    }
  }

 private:
  // The letter only rises in the order d, g, m, h.
  static void MergeLetter(Inference& seen, const WordShape& shape) {
    if (shape.letter == 'h') {
      if (seen.letter == 'g') seen.precision = std::max({seen.precision - 6, shape.precision, 1});
      seen.letter = 'h';
    } else if (shape.letter == 'm' && seen.letter != 'h') {
      if (seen.letter == 'g') seen.precision = std::max({seen.precision - 4, shape.precision, 1});
      seen.letter = 'm';
    } else if (shape.letter == 'g' && seen.letter == 'd') {
      seen.letter = 'g';
    }
  }

  // The columns a simple table's first line defines, one per value (a
  // value beginning with a comma stands for none), typed by it and named
  // c1, c2, ... after the `before` the table has; and what the values
  // showed of each.
  void ColumnsOfLine(std::string_view line, int before, std::vector<ColumnSpec>& specs,
                     std::vector<Inference>& seen) {
    if (IsImageHeader(line)) Fail(kErrBadArgument, "file is an image header, not a table");
    long ip = 1;
    WordShape shape;
    const LineWords words(line, true);
    for (;;) {
      const long start = ip;
      if (NextWord(words, line, ip, word_, shape) <= 0) break;
      if (!word_.empty() && word_[0] == ',') continue;
      const int k = before + static_cast<int>(specs.size()) + 1;
      if (k > kMaxColumns) {
        Fail(kErrBadArgument, "value " + std::to_string(k) +
                                  " of the first line would define a column beyond the " +
                                  std::to_string(kMaxColumns) + " a table holds");
      }
      const int advanced = static_cast<int>(ip - start) - (k > 1 ? 1 : 0);
      int width = std::max(shape.width, advanced);
      int type = shape.type;
      if (type == kOldCharacter) {
        // A longer text is refused naming its column when it is stored.
        width = std::min(width, kMaxTextWidth);
        type = -width;
      }
      specs.push_back(ColumnSpec{"c" + std::to_string(k), "", "", type, 1});
      seen.push_back(Inference{width, shape.precision, shape.letter});
    }
  }

  Table& table_;
  std::vector<Inference> inference_;
  std::vector<CellTexts> texts_;  // of the number columns, by column
  std::string word_;  // a line's words, its room kept from line to line
};

// tbbecd: name, type, print format and units of a column definition line.
ColumnSpec DecodeColumnLine(std::string_view line) {
  std::size_t pos = 3;
  std::string words[4];
  int found = 0;
  for (; found < 4; ++found) {
    if (ReadWord(line, pos, words[found], kDefinitionWordMax) == 0) break;
  }
  if (found == 0) Fail(kErrBadArgument, "could not read column name");
  ColumnSpec spec;
  spec.name = words[0];
  // A definition the table cannot use is refused on its own line, naming
  // its column: its type, its width and its print format.
  try {
    spec.type = StoredTypeOfWord(found > 1 ? words[1] : "d");
    ElementSize(spec.type);
    spec.format = PrintFormatFromDisplay(words[2]);
    if (!spec.format.empty()) numbers::FormatDouble(spec.format, 0.0);
  } catch (const TableError& e) {
    Fail(e.code(), "column " + spec.name + ": " + e.what());
  }
  spec.units = words[3];
  return spec;
}

// tbzmex
void StoreDefinedLine(Table& table, std::string_view line, int row, std::string& word) {
  std::size_t pos = 0;
  for (int k = 1;; ++k) {
    const bool quoted = QuotedWordAt(line, pos);
    if (ReadWord(line, pos, word, kWordMax, true) == 0) break;
    if (k > table.ncols) {
      Fail(kErrBadArgument,
           "column " + std::to_string(k) + " was found that was not explicitly defined");
    }
    if (word.size() > static_cast<std::size_t>(kMaxTextWidth)) TooLongValue(NthColumn(table, k).name);
    MakeRoom(table, row);
    // An unquoted "," stands for no value; a quoted one is a text.
    if (word.empty() || (word == "," && !quoted)) continue;
    Column& column = NthColumn(table, k);
    if (column.type >= 0 && word.back() == ',') word.pop_back();
    StoreValue(table, column, row, word);
  }
}

// The words of a data line, at most one more than a table's columns;
// whether all are texts (none a number, an undefined word or a value
// beginning with a comma, which stands for none). Unless `every_word` is
// asked for, the words end at the first that is no text.
bool TextWords(std::string_view line, std::vector<std::string>& words, bool every_word) {
  words.clear();
  const LineWords reader(line, true);
  long ip = 1;
  std::string word;
  WordShape shape;
  bool texts = true;
  while (words.size() <= static_cast<std::size_t>(kMaxColumns) &&
         NextWord(reader, line, ip, word, shape) > 0) {
    texts = texts && shape.type == kOldCharacter && (word.empty() || word[0] != ',');
    if (!texts && !every_word) return false;
    words.push_back(word);
  }
  return texts;
}

// A simple table's first data line while it may be a line of names (see
// text_names_line.h): held, not stored, until the lines after it decide.
class HeldNames {
 public:
  enum Step {
    kData,      // the line is data, as it would be without the rule
    kDropped,   // the line is the names line, or an rdb type line under it
    kReleased,  // the held line is data after all: it comes first, then this one
  };

  // `ecsv`: the file's first line marks it as ECSV.
  explicit HeldNames(bool ecsv) : ecsv_(ecsv) {}

  // What becomes of the data line `line`; `comments`: the comment lines
  // read so far (an ECSV file's header comes before its first data line).
  Step Take(std::string_view line, const std::string& comments) {
    switch (state_) {
      case kFirst: {
        state_ = kDecided;
        if (SimpleReader::IsImageHeader(line)) return kData;
        // An ECSV file's names are names whatever they look like ("1.5").
        const bool texts = TextWords(line, names_, ecsv_);
        if ((!texts && !ecsv_) || !AreColumnNames(names_) || HasPlaceholder(names_)) {
          return kData;
        }
        if (ecsv_) {
          const EcsvHeader header = ReadEcsvHeader(comments);
          if (!header.blank_delimited) return kData;
          types_ = header.types;
        }
        held_ = line;
        state_ = kHeld;
        return kDropped;
      }
      case kHeld: {
        std::vector<std::string> words;
        const bool texts = TextWords(line, words, true);
        if (!ecsv_ && texts && IsRdbTypeLine(names_, words)) {
          types_.clear();
          for (const std::string& word : words) types_.push_back(RdbDeclaredType(word));
          state_ = kSure;
          return kDropped;
        }
        const bool fits = words.size() == names_.size() && !HasPlaceholder(words);
        state_ = !fits ? kDecided : ecsv_ ? kSure : kMaybe;
        return fits ? kData : kReleased;
      }
      default:
        return kData;
    }
  }

  // The held line, when Take has released it.
  std::string_view held() const { return held_; }

  // At the end of the file: names the columns of `reader` where the held
  // line is names, and otherwise hands it back (false) to be read as data
  // (when no line followed) or puts it first.
  bool Finish(SimpleReader& reader, Table& table) {
    if (state_ == kHeld && !ecsv_) return false;
    if (state_ == kMaybe && !reader.HasNumberColumn()) {
      reader.PrependLine(held_);
      return true;
    }
    if (state_ == kHeld || state_ == kSure || state_ == kMaybe) {
      if (table.ncols == 0) reader.DefineColumns(held_);
      reader.TakeNames(names_, types_);
    }
    return true;
  }

 private:
  // Whether a word begins with a comma: a placeholder for no value, which
  // defines no column on a first line but takes one's place on a later.
  static bool HasPlaceholder(const std::vector<std::string>& words) {
    return std::any_of(words.begin(), words.end(),
                       [](const std::string& w) { return !w.empty() && w[0] == ','; });
  }

  enum State { kFirst, kHeld, kMaybe, kSure, kDecided };
  bool ecsv_;
  State state_ = kFirst;
  std::string held_;
  std::vector<std::string> names_;
  std::vector<DeclaredType> types_;
};

// tbzopn's reading, the errors without the file and line.
void ReadLines(Table& table, LineReader& lines, std::size_t file_bytes) {
  if (table.maxpar < 1) table.maxpar = kKeywordSlotStep;
  table.keyword_lines.assign(table.maxpar, std::string());
  table.comment_buffer.clear();
  table.comment_capacity = kOpenedCommentCapacity;

  std::string_view line;
  int kind = lines.Next(line);
  HeldNames names(kind == kCommentLine && IsEcsvFirstLine(line));
  for (; kind == kKeywordLine || kind == kCommentLine; kind = lines.Next(line)) {
    if (kind == kKeywordLine) {
      StoreKeywordLine(table, std::string(line), 0);
    } else {
      AppendComment(table, std::string(line));
    }
  }
  table.subtype = kind == kColumnLine ? kTextWithDefinitions : kSimpleText;

  int row = 0;
  std::string word;  // its room kept from line to line
  SimpleReader simple(table);
  // Column definitions are added together before the first data line, at
  // the cost of their number.
  std::vector<ColumnSpec> definitions;
  auto define_columns = [&] {
    if (definitions.empty()) return;
    AddColumns(table, definitions);
    definitions.clear();
  };
  auto read_data_line = [&](std::string_view data) {
    ++row;
    if (table.subtype == kSimpleText && row == 1) simple.DefineColumns(data);
    if (row > table.allrows) {
      ChangeSizes(table, -1, -1, -1, ReservedRows(table, row, lines.bytes_read(), file_bytes));
    }
    if (table.subtype == kTextWithDefinitions) {
      StoreDefinedLine(table, data, row, word);
    } else {
      simple.StoreLine(data, row);
    }
  };
  for (; kind != kEndOfFile; kind = lines.Next(line)) {
    switch (kind) {
      case kCommentLine: AppendComment(table, std::string(line)); break;
      case kKeywordLine: StoreKeywordLine(table, std::string(line), 0); break;
      case kColumnLine:
        if (table.subtype == kSimpleText || row > 0) {
          Fail(kErrBadArgument, "tbtopn:  column definitions must precede all data lines");
        }
        // A simple table's first line, being one line, cannot give as many.
        if (table.ncols + static_cast<int>(definitions.size()) >= kMaxColumns) {
          TooManyColumns();
        }
        definitions.push_back(DecodeColumnLine(line));
        break;
      case kDataLine:
        define_columns();
        if (table.subtype == kSimpleText) {
          const HeldNames::Step step = names.Take(line, table.comment_buffer);
          if (step == HeldNames::kDropped) break;
          if (step == HeldNames::kReleased) read_data_line(names.held());
        }
        read_data_line(line);
        break;
      default:
        Fail(kErrBadArgument, table.subtype == kSimpleText ? "tbzrds:  internal error"
                                                           : "tbzrdx:  internal error");
    }
  }
  define_columns();
  if (table.subtype == kSimpleText) {
    if (!names.Finish(simple, table)) read_data_line(names.held());
    simple.Finish();
  }
  table.rowlen = table.allrowlen = FieldLengthSum(table, table.ncols);
  // What was read is the file: nothing to write back yet.
  table.modified = false;
}

}  // namespace

int StoredTypeOfWord(const std::string& word) { return StoredType(TypeFromWord(word)); }

void ReadTable(Table& table) {
  LineReader lines([&table](char* buffer, std::size_t room) {
    return iraf::ReadText(table.file, buffer, room);
  });
  ReadTable(table, lines, iraf::StoredBytes(table.file));
}

void ReadTable(Table& table, LineReader& lines, std::size_t file_bytes) {
  try {
    ReadLines(table, lines, file_bytes);
  } catch (const TableError& e) {
    Fail(e.code(), table.name + ", line " + std::to_string(lines.line_number()) + ": " + e.what());
  }
}

}  // namespace tables::text
