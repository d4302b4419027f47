// From a row selector's tree to its row set and code.
//
// Conditions on the row number are folded into a row set when only ANDs lie
// above them (a NOT over a condition is first moved below it, onto the
// values) and they compare the row number with numbers; they then cost
// nothing per row. Any other test of the row number (a bit mask, a text) is
// run row by row, as a column's is. What is left becomes post-order
// code for the evaluator, with the left operand of every AND and OR jumping
// past the right one when that decides the result.
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "parameters.h"
#include "row_selector.h"
#include "row_selector_tree.h"
#include "row_set.h"
#include "table_error.h"

namespace tables {
namespace {

constexpr std::size_t kMaxRowSets = 32;

std::unique_ptr<RowSet> EmptySet() {
  int zero = 0;
  return RowSet::Create(zero, zero);
}

// Rows from lo to hi, both inclusive and cut to 1..nrows. Bounds are
// rounded inwards, so a folded condition selects exactly the rows whose
// number passes the same test row by row (row = 2.5: starts at row 3).
std::unique_ptr<RowSet> RowsBetween(double lo, double hi, int nrows) {
  const double first = std::max(std::ceil(lo), 1.0);
  const double last = std::min(std::floor(hi), static_cast<double>(nrows));
  if (!(first <= last)) return EmptySet();
  int a = static_cast<int>(first), b = static_cast<int>(last);
  return RowSet::Create(a, b);
}

class CodeGenerator {
 public:
  CodeGenerator(Table& table, SelectorTree& tree, CompiledRowSelector& selector)
      : table_(table), tree_(tree), selector_(selector) {}

  void Run() {
    const int nrows = GetParameter(table_, kRows);
    if (CanFold()) {
      selector_.rows = Fold(nrows);
    } else {
      int first = 1, last = nrows;
      selector_.rows = RowSet::Create(first, last);
    }
    Emit();
    SetJumps();
  }

 private:
  // Operators that FoldNode turns into row sets.
  static bool FoldsToRows(int op) {
    switch (op) {
      case kOpCondition:
      case kOpAnd:
      case kOpOr:
      case kOpNot:
      case kOpEqualsNumber:
      case kOpAtMostNumber:
      case kOpNumberRange:
      case kOpAtLeastNumber: return true;
      default: return false;
    }
  }

  // trshaw. Moves every NOT that stands over a condition below it.
  bool CanFold() {
    bool row_condition = false, blocked = false;
    for (int n = tree_.First(tree_.root()); n != 0; n = tree_.Next(n)) {
      const SelectorNode& node = tree_[n];
      if (!FoldsToRows(node.op) && tree_.UnderRowCondition(n)) blocked = true;
      if (tree_.IsRowCondition(n)) {
        row_condition = true;
      } else if (node.op == kOpNot && SelectorTree::IsNode(node.left)) {
        if (tree_[node.left].op == kOpCondition) {
          tree_.ExchangeWithParent(node.left);
        } else if (tree_.HoldsRowCondition(node.left)) {
          blocked = true;
        }
      }
    }
    return row_condition && !blocked;
  }

  // trsope: the intersection of the row conditions' sets; the conditions
  // leave the tree, and so do ANDs left with no operand.
  std::unique_ptr<RowSet> Fold(int nrows) {
    std::vector<std::unique_ptr<RowSet>> sets;
    for (int n = tree_.First(tree_.root()); n != 0;) {
      const int next = tree_.Next(n);
      if (tree_.UnderRowCondition(n)) FoldNode(n, nrows, sets);
      const SelectorNode& node = tree_[n];
      if (tree_.IsRowCondition(n)) {
        tree_.Snip(n);
      } else if ((node.op == kOpAnd || node.op == kOpOr) && node.left == 0 &&
                 node.right == 0) {
        tree_.Snip(n);
      }
      n = next;
    }
    if (sets.empty()) {
      int first = 1, last = nrows;
      return RowSet::Create(first, last);
    }
    while (sets.size() > 1) {
      auto b = std::move(sets.back());
      sets.pop_back();
      sets.back() = RowSet::Intersection(*sets.back(), *b);
    }
    return std::move(sets.back());
  }

  // trsrol: one node under a row condition, over the stack of row sets.
  void FoldNode(int n, int nrows, std::vector<std::unique_ptr<RowSet>>& sets) {
    if (sets.size() >= kMaxRowSets) Fail(kErrBadArgument, "trs_roweval: stack overflow");
    const SelectorNode& node = tree_[n];
    const double inf = HUGE_VAL;
    int first = 0, second = 0;
    LiteralsOf(n, first, second);
    const LiteralBuffer& lit = selector_.literals;
    switch (node.op) {
      case kOpCondition:
        return;
      case kOpAnd:
      case kOpOr: {
        if (sets.size() < 2) break;
        auto b = std::move(sets.back());
        sets.pop_back();
        sets.back() = node.op == kOpAnd ? RowSet::Intersection(*sets.back(), *b)
                                        : RowSet::Union(*sets.back(), *b);
        return;
      }
      case kOpNot:
        if (sets.empty()) break;
        sets.back() = RowSet::Complement(nrows, *sets.back());
        return;
      case kOpEqualsNumber:
        sets.push_back(RowsBetween(lit.Number(first), lit.Number(first), nrows));
        return;
      case kOpAtMostNumber:
        sets.push_back(RowsBetween(-inf, lit.Number(first), nrows));
        return;
      case kOpNumberRange:
        sets.push_back(RowsBetween(lit.Number(first), lit.Number(second), nrows));
        return;
      case kOpAtLeastNumber:
        sets.push_back(RowsBetween(lit.Number(first), inf, nrows));
        return;
      default:
        break;
    }
    Fail(kErrBadArgument, "trs_roweval: bad instruction");
  }

  // trsvae: a value test's literal references, the smaller value first.
  void LiteralsOf(int n, int& first, int& second) const {
    const SelectorNode& node = tree_[n];
    first = second = 0;
    if (node.op < kOpEqualsNumber) return;
    first = -node.left;
    second = node.right == 0 ? first : -node.right;
    const LiteralBuffer& lit = selector_.literals;
    if (node.op == kOpNumberRange && lit.Number(first) > lit.Number(second)) {
      std::swap(first, second);
    } else if (node.op == kOpStringRange && lit.String(first) > lit.String(second)) {
      std::swap(first, second);
    }
  }

  // Whether the code of a tree word leaves a value on the stack. An empty
  // operand leaves none, and neither does an operator over empty operands
  // only, however deeply nested (!!(), !(,)), nor a folded row condition.
  bool LeavesValue(int word) const {
    if (!SelectorTree::IsNode(word)) return false;
    const SelectorNode& node = tree_[word];
    switch (node.op) {
      case kOpAnd:
      case kOpOr: return LeavesValue(node.left) || LeavesValue(node.right);
      case kOpNot: return LeavesValue(node.left);
      default: return true;
    }
  }

  // An AND or OR with an operand that leaves no value, and a NOT over one,
  // would combine or negate a value that belongs to another part of the
  // expression: they get no instruction, and the value below them, if any,
  // stands for them.
  bool NeedsInstruction(const SelectorNode& node) const {
    if (node.op == kOpAnd || node.op == kOpOr) {
      return LeavesValue(node.left) && LeavesValue(node.right);
    }
    if (node.op == kOpNot) return LeavesValue(node.left);
    return true;
  }

  // trspue.
  void Emit() {
    for (int n = tree_.First(tree_.root()); n != 0; n = tree_.Next(n)) {
      SelectorNode& node = tree_[n];
      if (!NeedsInstruction(node)) continue;
      if (static_cast<int>(selector_.code.size()) >= CompiledRowSelector::kMaxInstructions) {
        Fail(kErrBadArgument, "Table row selection expression too complex");
      }
      RowSelectorInstruction instruction;
      instruction.opcode = node.op;
      if (node.op >= kOpEqualsNumber) instruction.column = tree_.EnclosingColumn(n);
      LiteralsOf(n, instruction.literal1, instruction.literal2);
      node.instruction = static_cast<int>(selector_.code.size());
      selector_.code.push_back(instruction);
    }
  }

  // trspup.
  void SetJumps() {
    for (int n = tree_.First(tree_.root()); n != 0; n = tree_.Next(n)) {
      const SelectorNode& node = tree_[n];
      if ((node.op != kOpAnd && node.op != kOpOr) || node.instruction < 0) continue;
      if (!SelectorTree::IsNode(node.left) || tree_[node.left].instruction < 0) continue;
      RowSelectorInstruction& left = selector_.code[tree_[node.left].instruction];
      (node.op == kOpAnd ? left.jump_if_false : left.jump_if_true) = node.instruction;
    }
  }

  Table& table_;
  SelectorTree& tree_;
  CompiledRowSelector& selector_;
};

}  // namespace

void GenerateRowSelectorCode(Table& table, SelectorTree& tree,
                             CompiledRowSelector& selector) {
  CodeGenerator(table, tree, selector).Run();
}

}  // namespace tables
