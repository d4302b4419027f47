// Running a compiled row selector: the stack machine, one row at a time,
// and the selection of a whole table's rows at open.
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "element_access.h"
#include "formats.h"
#include "row_selector.h"
#include "row_set.h"
#include "table_error.h"

namespace tables {
namespace {

constexpr int kStackSlots = 8;
constexpr std::size_t kTextMax = 1023;

// trsged: the row number for the pseudo-column row, else the element
// (undefined elements read as the undefined double).
double NumberAt(Table& table, Column* column, int row) {
  if (column == nullptr) return row;
  return GetElementAs<double>(table, *column, row);
}

// trsget then trstrm.
std::string TextAt(Table& table, Column* column, int row) {
  std::string text = column == nullptr ? std::to_string(row)
                                       : GetElementAs<std::string>(table, *column, row);
  if (text.size() > kTextMax) text.resize(kTextMax);
  SqueezeBlanks(text);
  return text;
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
bool Run(Table& table, int row, const CompiledRowSelector& selector) {
  const LiteralBuffer& lit = selector.literals;
  std::array<bool, kStackSlots> stack{};
  int top = 0;  // values held
  std::size_t at = 0;
  bool jumped = false;
  for (;;) {
    if (top >= kStackSlots) Fail(kErrBadArgument, "trscalc: stack overflow");
    if (at >= selector.code.size()) Fail(kErrBadArgument, "trscalc: bad instruction");
    const RowSelectorInstruction& ins = selector.code[at];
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
        stack[top++] = NumberAt(table, ins.column, row) == lit.Number(ins.literal1);
        break;
      case kOpAtMostNumber:
        stack[top++] = NumberAt(table, ins.column, row) <= lit.Number(ins.literal1);
        break;
      case kOpNumberRange: {
        const double v = NumberAt(table, ins.column, row);
        stack[top++] = lit.Number(ins.literal1) <= v && v <= lit.Number(ins.literal2);
        break;
      }
      case kOpAtLeastNumber:
        stack[top++] = NumberAt(table, ins.column, row) >= lit.Number(ins.literal1);
        break;
      case kOpEqualsString:
        stack[top++] = TextAt(table, ins.column, row) == lit.String(ins.literal1);
        break;
      case kOpAtMostString:
        stack[top++] = TextAt(table, ins.column, row) <= lit.String(ins.literal1);
        break;
      case kOpStringRange: {
        const std::string v = TextAt(table, ins.column, row);
        stack[top++] = lit.String(ins.literal1) <= v && v <= lit.String(ins.literal2);
        break;
      }
      case kOpAtLeastString:
        stack[top++] = TextAt(table, ins.column, row) >= lit.String(ins.literal1);
        break;
      case kOpBitMask:
        stack[top++] = HasBits(NumberAt(table, ins.column, row), lit.Number(ins.literal1));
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
  return Run(table, row, selector);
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
    for (int k = 1;; ++k) {
      const int row = selector->rows->Member(k);
      if (row == 0) break;
      if (Run(table, row, *selector)) selected->Add(row);
    }
  }
  ReleaseRowSelector(std::move(selector));
  count = selected->Count();
  return std::shared_ptr<RowSet>(std::move(selected));
}

}  // namespace tables
