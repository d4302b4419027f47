// The row selector: an expression over a table's columns, written in a
// table name's [row:...] group, that decides which rows an open table shows.
//
//   flux = 10:20; name = ('a1', 'a2'); row = 1:100
//
// Compilation parses the text into a tree (row_selector_tree.h), folds the
// conditions on the row number into a row set wherever only ANDs lie above
// them, and turns the rest into code for a small stack machine that is run
// once per row of that set. Its own errors are TableErrors with code 1;
// those of the element reads it makes pass through unchanged.
#ifndef KELM_TABLES_SELECTOR_ROW_SELECTOR_H_
#define KELM_TABLES_SELECTOR_ROW_SELECTOR_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "descriptor.h"
#include "row_set.h"

namespace tables {

// Numbers and strings of an expression in reading order, column names
// included. A number takes one slot and is referred to by the slot's index;
// a string takes a slot per four characters and its ending 0, and is
// referred to by the character position of its first character. At most
// 599 of the 600 slots hold data.
class LiteralBuffer {
 public:
  static constexpr int kSlots = 600;
  static int SlotsFor(const std::string& text) {
    return (static_cast<int>(text.size()) + 1 + 3) / 4;
  }
  // False when `slots` more would reach the buffer's size.
  bool Fits(int slots) const { return used_ + slots < kSlots; }
  // The new literal's reference; the caller checks Fits first.
  int AddNumber(double value);
  int AddString(const std::string& text);
  double Number(int ref) const;
  const std::string& String(int ref) const;
  int used() const { return used_; }

 private:
  int used_ = 0;
  std::map<int, double> numbers_;
  std::map<int, std::string> strings_;
};

// Instruction opcodes; the tree's operators use the same numbers.
enum RowSelectorOp : int {
  kOpDone = 1, kOpCondition = 2, kOpAnd = 3, kOpOr = 4, kOpNot = 5,
  kOpEqualsNumber = 6, kOpEqualsString = 7, kOpAtMostNumber = 8,
  kOpAtMostString = 9, kOpNumberRange = 10, kOpStringRange = 11,
  kOpAtLeastNumber = 12, kOpAtLeastString = 13, kOpBitMask = 14,
};

struct RowSelectorInstruction {
  int opcode = 0;
  Column* column = nullptr;  // the tested column; nullptr: the row number
  int jump_if_true = 0;      // index of the instruction to go to; 0: none
  int jump_if_false = 0;
  int literal1 = 0;          // literal references; the smaller first
  int literal2 = 0;
};

// A compiled row selector: the rows the folded row conditions leave, and the
// code every one of them must pass.
struct CompiledRowSelector {
  static constexpr int kMagic = 5526099;
  static constexpr int kMaxInstructions = 99;

  int magic = kMagic;
  std::vector<RowSelectorInstruction> code;
  LiteralBuffer literals;
  std::unique_ptr<RowSet> rows;
};

// trsopn: compiles the expression for the table and generates its code and
// row set. A syntax error raises "Error in table row selector, <reason>.
// Last read: <text>\n", where the text is what was read of the current
// input (the expression or a list file named by "@file") before the last
// character, at most 31 characters.
std::unique_ptr<CompiledRowSelector> CompileRowSelector(Table& table,
                                                        const std::string& text);

// trsevl: true when the row is in the compiled row set and passes the code.
bool EvaluateRow(Table& table, int row, CompiledRowSelector& selector);

// trscle: checks that this is a compiled row selector and frees it.
void ReleaseRowSelector(std::unique_ptr<CompiledRowSelector> selector);

// trstrm: removes leading and trailing blanks (every character up to code
// 32) and turns each inner run of them into one space; returns the length.
int SqueezeBlanks(std::string& text);

// trsros is SelectRows (formats.h): the selected rows of the whole table.

}  // namespace tables

#endif  // KELM_TABLES_SELECTOR_ROW_SELECTOR_H_
