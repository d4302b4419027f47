// The parse tree of a row selector, shared by the compiler that builds it
// and the code generator that folds and emits it.
//
// Nodes are numbered from 1; a child word that is positive names a node,
// one that is 0 or negative is a leaf value: minus a literal reference under
// a value test, minus the column's number under a condition, 0 for an empty
// operand or the row number. The root is a DONE node whose left operand is
// the whole expression (0 when empty).
#ifndef KELM_TABLES_SELECTOR_ROW_SELECTOR_TREE_H_
#define KELM_TABLES_SELECTOR_ROW_SELECTOR_TREE_H_

#include <string>
#include <vector>

#include "descriptor.h"
#include "row_selector.h"

namespace tables {

struct SelectorNode {
  int op = 0;
  int instruction = -1;      // set by the code generator
  int left = 0;
  int right = 0;
  int parent = 0;
  Column* column = nullptr;  // conditions: the tested column; nullptr: row
};

class SelectorTree {
 public:
  // The tree buffer holds 600 words of 5 per node.
  static constexpr int kMaxNodes = 120;

  // trsade: a new node; its node children get it as parent. Raises "Table
  // row selection expression too complex" for the 121st.
  int Add(int op, int left, int right);

  SelectorNode& operator[](int n) { return nodes_[n - 1]; }
  const SelectorNode& operator[](int n) const { return nodes_[n - 1]; }
  int size() const { return static_cast<int>(nodes_.size()); }
  int root() const { return root_; }
  void set_root(int n) { root_ = n; }

  static bool IsNode(int word) { return word > 0; }
  bool IsRowCondition(int n) const {
    return (*this)[n].op == kOpCondition && (*this)[n].column == nullptr;
  }

  // trsfie: the first node of n's subtree in post-order.
  int First(int n) const;
  // trsnee: the node after n in post-order; 0 after the last.
  int Next(int n) const;
  // trscoe: the column of the nearest condition at or above n; nullptr for
  // a row condition or when there is none.
  Column* EnclosingColumn(int n) const;
  // trsove: whether n's subtree holds a row condition.
  bool HoldsRowCondition(int n) const;
  // trsune: whether a proper ancestor of n is a row condition.
  bool UnderRowCondition(int n) const;
  // trssne: detaches n from its parent.
  void Snip(int n);
  // trsxce: n, its parent P's left child, takes P's place; P becomes n's
  // left child and n's former left child P's left child.
  void ExchangeWithParent(int n);

 private:
  std::vector<SelectorNode> nodes_;
  int root_ = 0;
};

// The compiler's parse: the expression's tree, its literals added to
// `literals`. Raises the syntax-error report on failure.
SelectorTree ParseRowSelector(Table& table, const std::string& text,
                              LiteralBuffer& literals);

// trsgee: folds the row conditions into the selector's row set and emits
// the code for the rest. Changes the tree.
void GenerateRowSelectorCode(Table& table, SelectorTree& tree,
                             CompiledRowSelector& selector);

}  // namespace tables

#endif  // KELM_TABLES_SELECTOR_ROW_SELECTOR_TREE_H_
