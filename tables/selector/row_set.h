// A set of row numbers kept as sorted, disjoint and never adjacent ranges,
// with the running count of members up to each range. An open table keeps
// its row selection in one.
//
// Lookups by row (membership) and by rank (the k-th member) start from the
// range the previous lookup found and gallop from there, so reading the
// selected rows of a table in order costs a few comparisons per row.
//
// Rows are positive; nothing here raises an error.
#ifndef KELM_TABLES_SELECTOR_ROW_SET_H_
#define KELM_TABLES_SELECTOR_ROW_SET_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tables {

struct RowSet {
  // rstcre: the rows between the two, given in either order; the caller's
  // variables are put in increasing order. Empty when the smaller is 0.
  static std::unique_ptr<RowSet> Create(int& first, int& last);
  // rstcoy: an equal set (the lookup position is not copied).
  std::unique_ptr<RowSet> Copy() const;
  // rstand / rstor: rows in both, rows in either.
  static std::unique_ptr<RowSet> Intersection(const RowSet& a, const RowSet& b);
  static std::unique_ptr<RowSet> Union(const RowSet& a, const RowSet& b);
  // rstnot: rows 1 to `nrows` that are not members (members must lie there).
  static std::unique_ptr<RowSet> Complement(int nrows, const RowSet& set);

  // rstadl: makes `row` a member.
  void Add(int row);
  // rstadb: `count` rows are inserted after `row`: members above it rise by
  // `count` and rows row + 1 to row + count become members.
  void InsertBlock(int row, int count);
  // rstdel: `row` leaves the set; no renumbering.
  void Remove(int row);
  // rstdeb: rows row to row + count - 1 are deleted: they leave the set and
  // members above them fall by `count`.
  void DeleteBlock(int row, int count);

  // rstint.
  bool Contains(int row) const;
  // rstnem.
  int Count() const { return ranges() == 0 ? 0 : sum_.back(); }
  // rstrom: the k-th member (k from 1); 0 when there is none.
  int Member(int k) const;
  // rstshw: "3:5,8,10:12", cut to `maxch` characters.
  std::string Show(std::size_t maxch) const;

  int ranges() const { return static_cast<int>(low_.size()); }
  // Range i, from 1.
  int low(int i) const { return low_[i - 1]; }
  int high(int i) const { return high_[i - 1]; }

 private:
  struct Range {
    int low, high;
  };

  // rstade: appends lo..hi above the last range, merging when adjacent.
  void Append(int lo, int hi);
  // rsttal + cut: removes ranges i to n and returns them.
  std::vector<Range> TakeTail(int i);
  // rstcot: appends the ranges moved by `offset`.
  void AppendMoved(const std::vector<Range>& tail, int offset);
  // rstfic: the smallest i with high(i) >= row, n + 1 when none.
  int FindRange(int row) const;
  // The smallest i with sum(i) >= k, n + 1 when none.
  int FindRank(int k) const;
  // Galloping search from the cached range over an ascending key.
  template <class Key>
  int Search(int target, Key&& key) const;

  std::vector<int> low_, high_, sum_;
  int capacity_ = 1;
  mutable int cached_ = 0;
};

}  // namespace tables

#endif  // KELM_TABLES_SELECTOR_ROW_SET_H_
