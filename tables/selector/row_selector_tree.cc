/*
 * Builds and walks the row selector's parse tree through parent links: Add links node children to
 * the new node, First and Next follow the links to step through a subtree in post-order without a
 * stack, the queries climb or walk them, and Snip and ExchangeWithParent rewrite them, failing
 * when a parent and child disagree.
 */
#include "row_selector_tree.h"

#include "table_error.h"

namespace tables {

int SelectorTree::Add(int op, int left, int right) {
  if (size() >= kMaxNodes) {
    Fail(kErrBadArgument, "Table row selection expression too complex");
  }
  SelectorNode node;
  node.op = op;
  node.left = left;
  node.right = right;
  nodes_.push_back(node);
  // Nodes number from 1, so the new node's number is the size after the push.
  const int n = size();
  if (IsNode(left)) (*this)[left].parent = n;
  if (IsNode(right)) (*this)[right].parent = n;
  return n;
}

int SelectorTree::First(int n) const {
  for (;;) {
    if (IsNode((*this)[n].left)) {
      n = (*this)[n].left;
    } else if (IsNode((*this)[n].right)) {
      n = (*this)[n].right;
    } else {
      return n;
    }
  }
}

int SelectorTree::Next(int n) const {
  const int p = (*this)[n].parent;
  if (p == 0) return 0;
  // A left child whose parent has a right subtree is followed by that subtree's first node; a
  // right child, or a left child with no right sibling node, is followed by its parent.
  if ((*this)[p].left == n && IsNode((*this)[p].right)) return First((*this)[p].right);
  return p;
}

Column* SelectorTree::EnclosingColumn(int n) const {
  for (; n != 0; n = (*this)[n].parent) {
    if ((*this)[n].op == kOpCondition) return (*this)[n].column;
  }
  return nullptr;
}

bool SelectorTree::HoldsRowCondition(int n) const {
  for (int m = First(n);; m = Next(m)) {
    if (IsRowCondition(m)) return true;
    // n is tested before the walk stops at it, so a row condition at n itself counts.
    if (m == n || m == 0) return false;
  }
}

bool SelectorTree::UnderRowCondition(int n) const {
  for (int p = (*this)[n].parent; p != 0; p = (*this)[p].parent) {
    if (IsRowCondition(p)) return true;
  }
  return false;
}

void SelectorTree::Snip(int n) {
  const int p = (*this)[n].parent;
  (*this)[n].parent = 0;
  if (p == 0) return;
  if ((*this)[p].left == n) {
    (*this)[p].left = 0;
  } else if ((*this)[p].right == n) {
    (*this)[p].right = 0;
  } else {
    Fail(kErrBadArgument, "trs_snip_tree: bad links in binary tree");
  }
}

void SelectorTree::ExchangeWithParent(int n) {
  const int p = (*this)[n].parent;
  const int g = p == 0 ? 0 : (*this)[p].parent;
  if (g == 0) {
    Fail(kErrBadArgument, "trs_xcg_tree: bad links in binary tree");
  } else if ((*this)[g].left == p) {
    (*this)[g].left = n;
  } else if ((*this)[g].right == p) {
    (*this)[g].right = n;
  } else {
    Fail(kErrBadArgument, "trs_xcg_tree: bad links in binary tree");
  }
  // Example: with g above P, P.left = n and n.left = a, the result is g above n, n.left = P and
  // P.left = a; both right children stay where they were.
  const int below = (*this)[n].left;
  (*this)[n].parent = g;
  (*this)[n].left = p;
  (*this)[p].parent = n;
  (*this)[p].left = below;
  if (IsNode(below)) (*this)[below].parent = p;
}

}  // namespace tables
