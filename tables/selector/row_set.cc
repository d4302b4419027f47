/*
 * Keeps a row set as a list of ranges with running counts: every change either appends at the end
 * through Append, or cuts the ranges from some index with TakeTail and appends the edited pieces
 * and the cut ranges again. Lookups by row and by rank share one galloping search that starts from
 * the last range found, and Intersection, Union and Complement each build a new set in one merge
 * over their inputs.
 */
#include "row_set.h"

#include <algorithm>
#include <utility>

namespace tables {

std::unique_ptr<RowSet> RowSet::Create(int& first, int& last) {
  if (first > last) std::swap(first, last);
  auto set = std::make_unique<RowSet>();
  if (first > 0) set->Append(first, last);
  return set;
}

std::unique_ptr<RowSet> RowSet::Copy() const {
  auto set = std::make_unique<RowSet>(*this);
  // With no cached position, the copy's first lookup is a plain binary search.
  set->cached_ = 0;
  return set;
}

void RowSet::Append(int lo, int hi) {
  // Merging only when lo follows the last high keeps ranges never adjacent; lo must lie above the
  // last high. Example: after 3:5, Append(6, 7) gives 3:7 and the last count grows by 2.
  if (!low_.empty() && high_.back() + 1 == lo) {
    high_.back() = hi;
    sum_.back() += hi - lo + 1;
    return;
  }
  int before = sum_.empty() ? 0 : sum_.back();
  if (ranges() + 1 > capacity_) capacity_ *= 2;
  low_.push_back(lo);
  high_.push_back(hi);
  sum_.push_back(before + hi - lo + 1);
}

std::vector<RowSet::Range> RowSet::TakeTail(int i) {
  std::vector<Range> tail;
  for (int j = i; j <= ranges(); ++j) tail.push_back({low(j), high(j)});
  std::size_t keep = static_cast<std::size_t>(std::max(i - 1, 0));
  if (keep < low_.size()) {
    low_.resize(keep);
    high_.resize(keep);
    sum_.resize(keep);
  }
  return tail;
}

void RowSet::AppendMoved(const std::vector<Range>& tail, int offset) {
  for (const Range& r : tail) Append(r.low + offset, r.high + offset);
}

template <class Key>
int RowSet::Search(int target, Key&& key) const {
  // Keeps key(lower) < target <= key(upper), with 0 and n + 1 as the outer bounds, and probes c +
  // 1, c + 3, c + 7 and so on. Example: highs 5, 8, 12, target 9, cached 1: the gallop moves lower
  // to 2, p = 4 passes n, and bisection returns 3.
  const int n = ranges();
  int lower = 0, upper = n + 1;
  const int c = cached_;
  if (c >= 1 && c <= n) {
    int step = 1;
    if (target > key(c)) {
      lower = c;
      for (int p = c + 1;; step *= 2, p += step) {
        if (p > n) { upper = n + 1; break; }
        if (target <= key(p)) { upper = p; break; }
        lower = p;
      }
    } else {
      upper = c;
      for (int p = c - 1;; step *= 2, p -= step) {
        if (p < 1) { lower = 0; break; }
        if (target > key(p)) { lower = p; break; }
        upper = p;
      }
    }
  }
  while (upper > lower + 1) {
    int mid = (lower + upper) / 2;
    if (target <= key(mid)) {
      upper = mid;
    } else {
      lower = mid;
    }
  }
  // An answer of n + 1 is stored as well; the next search then finds it out of range and starts
  // without a cache.
  cached_ = upper;
  return upper;
}

int RowSet::FindRange(int row) const {
  return Search(row, [this](int i) { return high_[i - 1]; });
}

int RowSet::FindRank(int k) const {
  return Search(k, [this](int i) { return sum_[i - 1]; });
}

bool RowSet::Contains(int row) const {
  int i = FindRange(row);
  return i <= ranges() && row >= low(i);
}

int RowSet::Member(int k) const {
  if (k < 1) return 0;
  int i = FindRank(k);
  if (i < 1 || i > ranges()) return 0;
  // sum(i) - k members of range i lie above the k-th. Example: 3:5,8,10:12 has sums 3, 4, 7; k = 6
  // gives range 3 and 12 - 1 = 11.
  return high(i) - (sum_[i - 1] - k);
}

void RowSet::Add(int row) {
  // Rows added in increasing order (a selection being made) go on the end.
  if (low_.empty() || row > high_.back()) {
    Append(row, row);
    return;
  }
  int i = FindRange(row);
  if (i > ranges()) {
    Append(row, row);
    return;
  }
  if (row >= low(i)) return;
  // The row lies in the gap before range i; since Append only adds at the end, the later ranges
  // come off first, then the row goes on, merging with either neighbour it touches.
  std::vector<Range> tail = TakeTail(i);
  Append(row, row);
  AppendMoved(tail, 0);
}

void RowSet::InsertBlock(int row, int count) {
  int i = FindRange(row + 1);
  if (i > ranges()) {
    Append(row + 1, row + count);
    return;
  }
  Range added{row + 1, row + count};
  int tail_from = i;
  // A row + 1 inside range i grows that range by count; otherwise the new rows form their own
  // range and range i moves up with the tail. Example: 3:5,8 with InsertBlock(4, 2) gives 3:7,10.
  if (row + 1 >= low(i)) {
    added = {low(i), high(i) + count};
    tail_from = i + 1;
  }
  std::vector<Range> tail = TakeTail(tail_from);
  // Drops range i when the tail did not already take it; otherwise the call changes nothing.
  TakeTail(i);
  Append(added.low, added.high);
  AppendMoved(tail, count);
}

void RowSet::Remove(int row) {
  int i = FindRange(row);
  if (i > ranges() || row < low(i)) return;
  const Range old{low(i), high(i)};
  std::vector<Range> tail = TakeTail(i + 1);
  TakeTail(i);
  if (row > old.low) Append(old.low, row - 1);
  if (row < old.high) Append(row + 1, old.high);
  AppendMoved(tail, 0);
}

void RowSet::DeleteBlock(int row, int count) {
  int i = FindRange(row);
  if (i > ranges()) return;
  std::vector<Range> pieces;
  if (row > low(i)) pieces.push_back({low(i), row - 1});
  int j = FindRange(row + count);
  int tail_from = j;
  // The part of range j from row + count up survives, shifted down to start at row, and merges
  // with the piece below when i equals j. Example: 3:10 with DeleteBlock(5, 2) gives 3:8.
  if (j <= ranges() && row + count > low(j)) {
    pieces.push_back({row, high(j) - count});
    tail_from = j + 1;
  }
  std::vector<Range> tail = TakeTail(tail_from);
  TakeTail(i);
  AppendMoved(pieces, 0);
  AppendMoved(tail, -count);
}

std::unique_ptr<RowSet> RowSet::Intersection(const RowSet& a, const RowSet& b) {
  auto out = std::make_unique<RowSet>();
  int i = 1, j = 1;
  while (i <= a.ranges() && j <= b.ranges()) {
    int lo = std::max(a.low(i), b.low(j));
    int hi = std::min(a.high(i), b.high(j));
    if (lo <= hi) out->Append(lo, hi);
    // The range that ends first cannot meet anything further on.
    if (a.high(i) < b.high(j)) {
      ++i;
    } else {
      ++j;
    }
  }
  return out;
}

std::unique_ptr<RowSet> RowSet::Union(const RowSet& a, const RowSet& b) {
  auto out = std::make_unique<RowSet>();
  int i = 1, j = 1;
  bool open = false;
  Range current{0, 0};
  while (i <= a.ranges() || j <= b.ranges()) {
    Range next;
    if (j > b.ranges() || (i <= a.ranges() && a.low(i) <= b.low(j))) {
      next = {a.low(i), a.high(i)};
      ++i;
    } else {
      next = {b.low(j), b.high(j)};
      ++j;
    }
    // Ranges come in order of their low ends, so one that overlaps or touches the open range only
    // widens it.
    if (open && next.low <= current.high + 1) {
      current.high = std::max(current.high, next.high);
      continue;
    }
    if (open) out->Append(current.low, current.high);
    current = next;
    open = true;
  }
  if (open) out->Append(current.low, current.high);
  return out;
}

std::unique_ptr<RowSet> RowSet::Complement(int nrows, const RowSet& set) {
  auto out = std::make_unique<RowSet>();
  int start = 1;
  for (int i = 1; i <= set.ranges(); ++i) {
    if (start < set.low(i)) out->Append(start, set.low(i) - 1);
    start = set.high(i) + 1;
  }
  if (start <= nrows) out->Append(start, nrows);
  return out;
}

std::string RowSet::Show(std::size_t maxch) const {
  std::string text;
  for (int i = 1; i <= ranges(); ++i) {
    if (i > 1) text += ',';
    text += std::to_string(low(i));
    if (high(i) != low(i)) text += ':' + std::to_string(high(i));
  }
  if (text.size() > maxch) text.resize(maxch);
  return text;
}

}  // namespace tables
