// Running a compiled row selector: the stack machine, one row at a time,
// and the selection of a whole table's rows at open.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bulk_conversion.h"
#include "element_access.h"
#include "formats.h"
#include "row_selector.h"
#include "row_set.h"
#include "table_error.h"
#include "transfer.h"

namespace tables {
namespace {

constexpr int kStackSlots = 8;
constexpr std::size_t kTextMax = 1023;
// Candidate rows a selection reads each tested column for at once: long
// enough that each column costs a few large reads, whatever the order of the
// file.
constexpr int kBlockRows = 16384;

// trstrm after trsget's cut to kTextMax characters.
void Squeezed(std::string& text) {
  if (text.size() > kTextMax) text.resize(kTextMax);
  SqueezeBlanks(text);
}

// The values the code tests: trsged (the row number for the pseudo-column
// row, else the element as a double, undefined elements giving the undefined
// double) and trsget then trstrm (the row number in decimal, else the element
// as text, squeezed).
//
// While a table's rows are selected, each column the code tests in a binary
// table is read for a block of candidate rows at once, when the code first
// asks for it, so that a row costs neither a file read nor an allocation.
// Everything else is an element get: a one-row test, text and FITS tables,
// and cells the file does not hold (which then fail as the element get
// fails).
class TestedValues {
 public:
  explicit TestedValues(Table& table) : table_(table) {}

  // The rows tested next lie within first..last, in increasing order.
  void StartBlock(int first, int last) {
    blocks_ = table_.IsBinary();
    first_ = first;
    last_ = last;
    for (Block& block : blocks_read_) block.numbers_read = block.texts_read = false;
  }

  double Number(Column* column, int row) {
    if (column == nullptr) return row;
    if (Block* block = BlockFor(column, row)) {
      if (!block->numbers_read) {
        block->numbers.resize(static_cast<std::size_t>(last_ - first_ + 1));
        block->numbers_held = Read<double>(*column, block->numbers);
        block->numbers_read = true;
      }
      if (row - first_ < block->numbers_held) return block->numbers[row - first_];
    }
    return GetElementAs<double>(table_, *column, row);
  }

  const std::string& Text(Column* column, int row) {
    if (column == nullptr) {
      char digits[16];
      const auto end = std::to_chars(digits, digits + sizeof digits, row).ptr;
      text_.assign(digits, end);
      return text_;
    }
    if (Block* block = BlockFor(column, row)) {
      if (!block->texts_read) {
        block->texts.resize(static_cast<std::size_t>(last_ - first_ + 1));
        block->texts_held = Read<std::string>(*column, block->texts);
        for (std::string& text : block->texts) Squeezed(text);
        block->texts_read = true;
      }
      if (row - first_ < block->texts_held) return block->texts[row - first_];
    }
    static ElementValue* value = new ElementValue{std::string()};  // room used again
    GetElement(table_, *column, row, *value);
    text_.swap(std::get<std::string>(*value));
    Squeezed(text_);
    return text_;
  }

 private:
  // The values of one column over the block, kept from block to block so
  // that their room is used again.
  struct Block {
    Column* column = nullptr;
    bool readable = false;
    bool numbers_read = false, texts_read = false;
    int numbers_held = 0, texts_held = 0;
    std::vector<double> numbers;
    std::vector<std::string> texts;
  };

  // The column's block for a row inside it; nullptr when the row is read as
  // an element (no block, or a column of a type no block read takes, which
  // fails as the element get fails).
  Block* BlockFor(Column* column, int row) {
    if (!blocks_ || row < first_ || row > last_) return nullptr;
    for (Block& block : blocks_read_) {
      if (block.column == column) return block.readable ? &block : nullptr;
    }
    blocks_read_.emplace_back();
    Block& block = blocks_read_.back();
    block.column = column;
    block.readable = bulk::IsKnownType(column->type);
    return block.readable ? &block : nullptr;
  }

  // The column over the block; returns how many of its leading rows the
  // file held.
  template <class T>
  int Read(Column& column, std::vector<T>& values) {
    if (!nulls_) nulls_ = std::make_unique<bool[]>(kBlockRows);
    const std::size_t n = values.size();
    ColumnProgress progress;
    ReadActualRows<T>(table_, column, first_, last_, {values.data(), n}, {nulls_.get(), n}, -1,
                      progress);
    return static_cast<int>(progress.held);
  }

  Table& table_;
  bool blocks_ = false;
  int first_ = 0, last_ = 0;
  std::vector<Block> blocks_read_;
  std::unique_ptr<bool[]> nulls_;
  std::string text_;
};

// The literals of each instruction, looked up once for all rows.
struct Operands {
  double number1 = 0, number2 = 0;
  const std::string* text1 = nullptr;
  const std::string* text2 = nullptr;
};

std::vector<Operands> OperandsOf(const CompiledRowSelector& selector) {
  const LiteralBuffer& lit = selector.literals;
  std::vector<Operands> operands;
  operands.reserve(selector.code.size());
  for (const RowSelectorInstruction& ins : selector.code) {
    operands.push_back({lit.Number(ins.literal1), lit.Number(ins.literal2),
                        &lit.String(ins.literal1), &lit.String(ins.literal2)});
  }
  return operands;
}

// Every bit of the mask is set in the value, both taken toward zero.
// Values no 64-bit integer holds (the undefined value among them) fail.
bool HasBits(double value, double mask) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (!(std::fabs(value) < kLimit) || !(std::fabs(mask) < kLimit)) return false;
  const auto v = static_cast<std::int64_t>(value);
  const auto m = static_cast<std::int64_t>(mask);
  return (v & m) == m;
}

// trscac.
bool Run(int row, const CompiledRowSelector& selector, const std::vector<Operands>& operands,
         TestedValues& values) {
  std::array<bool, kStackSlots> stack{};
  int top = 0;  // values held
  std::size_t at = 0;
  bool jumped = false;
  for (;;) {
    if (top >= kStackSlots) Fail(kErrBadArgument, "trscalc: stack overflow");
    if (at >= selector.code.size()) Fail(kErrBadArgument, "trscalc: bad instruction");
    const RowSelectorInstruction& ins = selector.code[at];
    const Operands& lit = operands[at];
    switch (ins.opcode) {
      case kOpDone:
        return top == 0 || stack[0];
      case kOpCondition:
        break;
      case kOpAnd:
      case kOpOr:
        if (!jumped && top >= 2) {
          --top;
          stack[top - 1] = ins.opcode == kOpAnd ? stack[top - 1] && stack[top]
                                                : stack[top - 1] || stack[top];
        }
        break;
      case kOpNot:
        if (top >= 1) stack[top - 1] = !stack[top - 1];
        break;
      case kOpEqualsNumber:
        stack[top++] = values.Number(ins.column, row) == lit.number1;
        break;
      case kOpAtMostNumber:
        stack[top++] = values.Number(ins.column, row) <= lit.number1;
        break;
      case kOpNumberRange: {
        const double v = values.Number(ins.column, row);
        stack[top++] = lit.number1 <= v && v <= lit.number2;
        break;
      }
      case kOpAtLeastNumber:
        stack[top++] = values.Number(ins.column, row) >= lit.number1;
        break;
      case kOpEqualsString:
        stack[top++] = values.Text(ins.column, row) == *lit.text1;
        break;
      case kOpAtMostString:
        stack[top++] = values.Text(ins.column, row) <= *lit.text1;
        break;
      case kOpStringRange: {
        const std::string& v = values.Text(ins.column, row);
        stack[top++] = *lit.text1 <= v && v <= *lit.text2;
        break;
      }
      case kOpAtLeastString:
        stack[top++] = values.Text(ins.column, row) >= *lit.text1;
        break;
      case kOpBitMask:
        stack[top++] = HasBits(values.Number(ins.column, row), lit.number1);
        break;
      default:
        Fail(kErrBadArgument, "trscalc: bad instruction");
    }
    if (ins.jump_if_true != 0 && top > 0 && stack[top - 1]) {
      at = static_cast<std::size_t>(ins.jump_if_true);
      jumped = true;
    } else if (ins.jump_if_false != 0 && top > 0 && !stack[top - 1]) {
      at = static_cast<std::size_t>(ins.jump_if_false);
      jumped = true;
    } else {
      ++at;
      jumped = false;
    }
  }
}

}  // namespace

int SqueezeBlanks(std::string& text) {
  std::size_t out = 0;
  bool blank = false;
  for (const char ch : text) {
    if (static_cast<unsigned char>(ch) <= ' ') {
      blank = out > 0;
      continue;
    }
    if (blank) text[out++] = ' ';
    blank = false;
    text[out++] = ch;
  }
  text.resize(out);
  return static_cast<int>(out);
}

bool EvaluateRow(Table& table, int row, CompiledRowSelector& selector) {
  if (selector.magic != CompiledRowSelector::kMagic) {
    Fail(kErrBadArgument, "trseval: not pointer to code");
  }
  if (!selector.rows || !selector.rows->Contains(row)) return false;
  TestedValues values(table);
  return Run(row, selector, OperandsOf(selector), values);
}

void ReleaseRowSelector(std::unique_ptr<CompiledRowSelector> selector) {
  if (!selector || selector->magic != CompiledRowSelector::kMagic) {
    Fail(kErrBadArgument, "trsclose: not pointer to code");
  }
}

// trsros.
std::shared_ptr<RowSet> SelectRows(Table& table, const std::string& text, int& count) {
  std::unique_ptr<CompiledRowSelector> selector = CompileRowSelector(table, text);
  std::unique_ptr<RowSet> selected;
  if (selector->code.empty() || selector->code.front().opcode == kOpDone) {
    selected = selector->rows->Copy();
  } else {
    int zero = 0;
    selected = RowSet::Create(zero, zero);
    const std::vector<Operands> operands = OperandsOf(*selector);
    TestedValues values(table);
    // The candidates, range by range of the row set, in blocks of rows that
    // lie within kBlockRows of the block's first.
    const RowSet& candidates = *selector->rows;
    for (int i = 1; i <= candidates.ranges(); ++i) {
      for (int first = candidates.low(i); first <= candidates.high(i); first += kBlockRows) {
        const int last = std::min(candidates.high(i), first + (kBlockRows - 1));
        values.StartBlock(first, last);
        for (int row = first; row <= last; ++row) {
          if (Run(row, *selector, operands, values)) selected->Add(row);
        }
      }
    }
  }
  ReleaseRowSelector(std::move(selector));
  count = selected->Count();
  return std::shared_ptr<RowSet>(std::move(selected));
}

}  // namespace tables
