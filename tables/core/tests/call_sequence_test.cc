// Sequences of the calls a program makes on tables, checked against a model
// of what each table holds: cell, row and column puts, rows appended a
// column or a cell at a time, rows deleted and inserted, whole tables (FITS
// extensions) deleted and made again, flush points, closes and reopens. No
// fault is injected: whatever the sequence, every table reads back as the
// model says, through its open handle, after a reopen, and (FITS) to a
// reader that is not the library, in a file that fitsverify passes.
//
// Each format holds two tables (FITS: two extensions of one file, so that
// two handles share the file), and row counts cross the FITS library's
// 2880-byte blocks, the pager's pages and the memory it holds (which some
// sequences lower to a page or a few).
//
// And a FITS file that shrinks and grows again in one flush point, killed
// at any change or closed under a file-size limit that fails the close, is
// left at one of its flush points (the limit: the last, with no journal
// that counts); the pager keeps that promise for any file cut and grown
// again past a hole.
#include <fitsio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "brask.h"
#include "file_changes.h"
#include "fitsverify.h"
#include "host_seam.h"
#include "pager.h"
#include "row_editing.h"
#include "row_edit_fixture.h"
#include "table_error.h"

namespace tables {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// ---- The model ------------------------------------------------------------------------

constexpr int kNameWidth = 12;

struct Row {
  std::optional<double> x;
  std::optional<std::int64_t> n;
  std::string name;  // an undefined text reads as the empty one

  bool operator==(const Row&) const = default;
};

std::string Show(const Row& row) {
  std::ostringstream out;
  out << "x=" << (row.x ? std::to_string(*row.x) : "undef") << " n="
      << (row.n ? std::to_string(*row.n) : "undef") << " name='" << row.name << "'";
  return out.str();
}

// ---- Calls --------------------------------------------------------------------------------

enum class Op {
  kPutCell,        // a = row, b = column (0 x, 1 n, 2 name), value from the step number
  kPutRow,         // x and n of row a
  kAppendColumn,   // x of a new rows, one column put
  kAppendCells,    // x and name of a new rows, cell by cell
  kDeleteRows,     // rows a..b
  kInsertRows,     // b rows opened before row a
  kFlush,
  kReopen,         // closed, and opened again
  kDeleteTable,    // every handle of its file closed, then the table deleted
  kRead,           // every row read through the handle, and compared
};

struct Step {
  Op op;
  int table = 0;
  int a = 0, b = 0;
};

std::string Describe(const Step& s) {
  static const char* const kNames[] = {"put cell", "put row", "append column", "append cells",
                                       "delete rows", "insert rows", "flush", "reopen",
                                       "delete table", "read"};
  return std::string(kNames[static_cast<int>(s.op)]) + " table " + std::to_string(s.table) + " (" +
         std::to_string(s.a) + ", " + std::to_string(s.b) + ")";
}

// The value the step number gives a cell, never an undefined one.
double XFor(int step, int row) { return step * 100000.0 + row + 0.25; }
std::int64_t NFor(int step, int row) { return (step * 7919 + row) % 1000000; }
std::string NameFor(int step, int row) { return "s" + std::to_string(step) + "r" + std::to_string(row); }

// ---- Tables under test -----------------------------------------------------------------

struct TableUnderTest {
  std::string name;  // as the library is given it
  std::string file;  // the host file
  brask_handle tp = 0, x = 0, n = 0, text = 0;
  bool exists = false;
  std::vector<Row> rows;
};

// The library's calls of a sequence, each checked; the first failure ends
// the sequence with a message naming the step.
class Runner {
 public:
  // With `only_x` the tables have column x alone (rows of 8 bytes).
  Runner(const ScratchDirectory& directory, int format, bool only_x)
      : format_(format), only_x_(only_x) {
    for (const char* stem : {"a", "b"}) {
      TableUnderTest t;
      if (format == kFitsTable) {
        t.file = directory.Path("f.fits");
        t.name = t.file + "[" + stem + "]";
      } else {
        t.file = directory.Path(FileFor(format, stem));
        t.name = t.file;
      }
      tables_.push_back(t);
    }
  }
  ~Runner() {
    for (TableUnderTest& t : tables_) {
      if (t.tp != 0) c_tbtclo(t.tp);
    }
  }

  int format() const { return format_; }
  const std::vector<TableUnderTest>& tables() const { return tables_; }
  const std::string& failure() const { return failure_; }

  // Runs the step (number `number` of its sequence); false once something
  // failed. (Reads are steps of their own: a read between two calls
  // changes what the FITS library holds and writes, and so which faults a
  // sequence can meet.)
  bool Run(const Step& step, int number) {
    if (!failure_.empty()) return false;
    context_ = "step " + std::to_string(number) + ", " + Describe(step);
    TableUnderTest& t = tables_[static_cast<std::size_t>(step.table)];
    if (step.op == Op::kDeleteTable) return DeleteTable(t);
    if (!Ready(t)) return false;
    switch (step.op) {
      case Op::kPutCell: PutCell(t, step, number); break;
      case Op::kPutRow: PutRow(t, step, number); break;
      case Op::kAppendColumn: AppendColumn(t, step.a, number); break;
      case Op::kAppendCells: AppendCells(t, step.a, number); break;
      case Op::kDeleteRows: DeleteRows(t, step.a, step.b); break;
      case Op::kInsertRows: InsertRows(t, step.a, step.b); break;
      case Op::kFlush:
        c_tbtflu(t.tp);
        Check("tbtflu");
        break;
      case Op::kReopen:
        Close(t);
        Ready(t);
        break;
      case Op::kRead: Verify(t, "through its handle"); break;
      case Op::kDeleteTable: break;
    }
    return failure_.empty();
  }

  // Every table closed, then read again from its file.
  bool CloseAndVerify() {
    for (TableUnderTest& t : tables_) Close(t);
    context_ = "after the last close";
    for (TableUnderTest& t : tables_) {
      if (!failure_.empty()) return false;
      if (!t.exists) continue;
      t.tp = c_tbtopn(t.name.c_str(), BRASK_TB_READ_ONLY, 0);
      if (!Check("tbtopn " + t.name)) return false;
      FindColumns(t);
      Verify(t, "reopened");
      Close(t);
    }
    return failure_.empty();
  }

 private:
  bool Check(const std::string& what) {
    if (c_iraferr() == 0) return true;
    if (failure_.empty()) failure_ = context_ + ": " + what + " failed: " + c_iraferrmsg();
    return false;
  }
  void Fail(const std::string& what) {
    if (failure_.empty()) failure_ = context_ + ": " + what;
  }

  void FindColumns(TableUnderTest& t) {
    c_tbcfnd1(t.tp, "x", &t.x);
    if (!only_x_) {
      c_tbcfnd1(t.tp, "n", &t.n);
      c_tbcfnd1(t.tp, "name", &t.text);
    }
    Check("tbcfnd1");
  }

  // The table open for writing; made when it does not exist.
  bool Ready(TableUnderTest& t) {
    if (t.tp != 0) return true;
    if (t.exists) {
      t.tp = c_tbtopn(t.name.c_str(), BRASK_TB_READ_WRITE, 0);
      if (!Check("tbtopn " + t.name)) return false;
      FindColumns(t);
      return failure_.empty();
    }
    t.tp = c_tbtopn(t.name.c_str(), BRASK_TB_NEW_FILE, 0);
    if (format_ != kFitsTable) c_tbpset(t.tp, kTableTypeCode, format_);
    c_tbcdef1(t.tp, &t.x, "x", "", "", kDouble, 1);
    if (!only_x_) {
      c_tbcdef1(t.tp, &t.n, "n", "", "", kInt, 1);
      c_tbcdef1(t.tp, &t.text, "name", "", "", -kNameWidth, 1);
    }
    c_tbtcre(t.tp);
    if (!Check("creating " + t.name)) return false;
    t.exists = true;
    t.rows.clear();
    return true;
  }

  void Close(TableUnderTest& t) {
    if (t.tp == 0) return;
    c_tbtclo(t.tp);
    t.tp = 0;
    Check("tbtclo " + t.name);
  }

  // Rows up to `row` exist, those added undefined.
  static void Reach(TableUnderTest& t, int row) {
    if (static_cast<int>(t.rows.size()) < row) t.rows.resize(static_cast<std::size_t>(row));
  }

  void PutCell(TableUnderTest& t, const Step& s, int number) {
    const int row = s.a;
    Reach(t, row);
    Row& r = t.rows[static_cast<std::size_t>(row - 1)];
    switch (only_x_ ? 0 : s.b) {
      case 0:
        r.x = XFor(number, row);
        c_tbeptd(t.tp, t.x, row, *r.x);
        break;
      case 1:
        r.n = NFor(number, row);
        c_tbepti(t.tp, t.n, row, static_cast<int>(*r.n));
        break;
      default:
        r.name = NameFor(number, row);
        c_tbeptt(t.tp, t.text, row, r.name.c_str());
        break;
    }
    Check("element put");
  }

  void PutRow(TableUnderTest& t, const Step& s, int number) {
    const int row = s.a;
    Reach(t, row);
    Row& r = t.rows[static_cast<std::size_t>(row - 1)];
    r.x = XFor(number, row);
    if (!only_x_) r.n = NFor(number, row);
    const std::array<brask_handle, 2> columns = {t.x, t.n};
    const std::array<double, 2> values = {*r.x, r.n ? static_cast<double>(*r.n) : 0.0};
    c_tbrptd(t.tp, columns.data(), values.data(), only_x_ ? 1 : 2, row);
    Check("row put");
  }

  void AppendColumn(TableUnderTest& t, int count, int number) {
    const int first = static_cast<int>(t.rows.size()) + 1;
    std::vector<double> values;
    for (int row = first; row < first + count; ++row) {
      values.push_back(XFor(number, row));
      t.rows.push_back(Row{values.back(), std::nullopt, ""});
    }
    c_tbcptd(t.tp, t.x, values.data(), first, first + count - 1);
    Check("column put");
  }

  void AppendCells(TableUnderTest& t, int count, int number) {
    const int first = static_cast<int>(t.rows.size()) + 1;
    for (int row = first; row < first + count && failure_.empty(); ++row) {
      t.rows.push_back(Row{XFor(number, row), std::nullopt, only_x_ ? "" : NameFor(number, row)});
      c_tbeptd(t.tp, t.x, row, *t.rows.back().x);
      if (!only_x_) c_tbeptt(t.tp, t.text, row, t.rows.back().name.c_str());
      Check("element put of row " + std::to_string(row));
    }
  }

  void DeleteRows(TableUnderTest& t, int first, int last) {
    const int rows = static_cast<int>(t.rows.size());
    if (first <= rows) {
      t.rows.erase(t.rows.begin() + (first - 1), t.rows.begin() + std::min(last, rows));
    }
    c_tbrdel(t.tp, first, last);
    Check("tbrdel");
  }

  // Rows row.. move down by `count`; the rows opened keep what they held,
  // undefined where they lay beyond the last row. (No binding has it: the
  // library's own call.)
  void InsertRows(TableUnderTest& t, int row, int count) {
    const int rows = static_cast<int>(t.rows.size());
    // Formats differ past the last row; sequences insert among the rows.
    if (row > rows) return;
    std::vector<Row> opened;
    for (int k = row; k < row + count; ++k) opened.push_back(k <= rows ? t.rows[k - 1] : Row{});
    t.rows.insert(t.rows.begin() + (row - 1), opened.begin(), opened.end());
    try {
      ShiftRows(TableOf(t.tp), row, count);
    } catch (const TableError& e) {
      Fail(std::string("tbrsft failed: ") + e.what());
    }
  }

  bool DeleteTable(TableUnderTest& t) {
    // A table whose file is open in the process is not deleted.
    for (TableUnderTest& other : tables_) {
      if (other.file == t.file) Close(other);
    }
    if (!t.exists) return failure_.empty();
    c_tbtdel(t.name.c_str());
    if (!Check("tbtdel " + t.name)) return false;
    t.exists = false;
    t.rows.clear();
    if (fs::exists(t.file) != (format_ == kFitsTable)) Fail("the file is left or gone wrongly");
    return failure_.empty();
  }

  bool Verify(TableUnderTest& t, const std::string& how) {
    if (!failure_.empty()) return false;
    const int rows = c_tbpsta(t.tp, BRASK_TB_NROWS);
    if (!Check("tbpsta")) return false;
    if (rows != static_cast<int>(t.rows.size())) {
      Fail(how + ": " + std::to_string(rows) + " rows, expected " + std::to_string(t.rows.size()));
      return false;
    }
    if (rows == 0) return true;
    std::vector<double> x(static_cast<std::size_t>(rows));
    std::vector<std::int64_t> n(x.size()), x_nulls(x.size()), n_nulls(x.size()), t_nulls(x.size());
    std::vector<std::vector<char>> texts(x.size(), std::vector<char>(kNameWidth + 2, 0));
    std::vector<char*> text_pointers;
    for (auto& text : texts) text_pointers.push_back(text.data());
    c_tbcgtd(t.tp, t.x, x.data(), x_nulls.data(), 1, rows);
    if (only_x_) {
      std::fill(n_nulls.begin(), n_nulls.end(), 1);
    } else {
      c_tbcgti(t.tp, t.n, n.data(), n_nulls.data(), 1, rows);
      c_tbcgtt(t.tp, t.text, text_pointers.data(), t_nulls.data(), kNameWidth, 1, rows);
    }
    if (!Check("column get")) return false;
    int wrong = 0;
    std::size_t first_wrong = 0;
    Row first_got;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const Row got{x_nulls[i] ? std::nullopt : std::optional<double>(x[i]),
                    n_nulls[i] ? std::nullopt : std::optional<std::int64_t>(n[i]),
                    std::string(texts[i].data())};
      if (got == t.rows[i] || wrong++ > 0) continue;
      first_wrong = i;
      first_got = got;
    }
    if (wrong > 0) {
      Fail(how + ": " + std::to_string(wrong) + " of " + std::to_string(rows) + " rows wrong, the first row " +
           std::to_string(first_wrong + 1) + ": " + Show(first_got) + ", expected " + Show(t.rows[first_wrong]));
    }
    return wrong == 0;
  }

  const int format_;
  const bool only_x_;
  std::vector<TableUnderTest> tables_;
  std::string context_;
  std::string failure_;
};

// ---- FITS files seen from outside the library ------------------------------------------

// Column x of the table as the FITS library reads its file straight from
// the disk (its own file driver, no pager of the library); what differs
// from the model, if anything.
std::optional<std::string> OutsideReaderProblem(const TableUnderTest& t) {
  fitsfile* f = nullptr;
  int status = 0;
  fits_open_table(&f, t.name.c_str(), READONLY, &status);
  long rows = 0;
  int column = 0;
  fits_get_num_rows(f, &rows, &status);
  fits_get_colnum(f, CASEINSEN, const_cast<char*>("x"), &column, &status);
  std::vector<double> x(static_cast<std::size_t>(std::max(rows, 1L)));
  std::vector<char> nulls(x.size());
  int any = 0;
  if (rows > 0) fits_read_colnull(f, TDOUBLE, column, 1, 1, rows, x.data(), nulls.data(), &any, &status);
  int ignored = 0;
  if (f != nullptr) fits_close_file(f, &ignored);
  if (status != 0) return "the FITS library cannot read " + t.name + ": status " + std::to_string(status);
  if (rows != static_cast<long>(t.rows.size())) {
    return t.name + " holds " + std::to_string(rows) + " rows, expected " + std::to_string(t.rows.size());
  }
  for (std::size_t i = 0; i < x.size() && i < t.rows.size(); ++i) {
    const std::optional<double> got = nulls[i] ? std::nullopt : std::optional<double>(x[i]);
    if (got != t.rows[i].x) return t.name + ": row " + std::to_string(i + 1) + " of x differs";
  }
  return std::nullopt;
}

void ExpectSoundFitsFile(const Runner& runner, bool verify) {
  if (runner.format() != kFitsTable) return;
  for (const TableUnderTest& t : runner.tables()) {
    if (!t.exists) continue;
    const std::optional<std::string> problem = OutsideReaderProblem(t);
    EXPECT_FALSE(problem) << *problem;
  }
  if (verify && fs::exists(runner.tables()[0].file)) {
    const std::optional<std::string> problem = testing::FitsverifyErrors(runner.tables()[0].file);
    EXPECT_EQ(problem.value_or(""), "") << "fitsverify rejects the file";
  }
}

// ---- Sequences ------------------------------------------------------------------------------

struct Sequence {
  std::string name;
  std::size_t held_limit = 0;  // 0: the library's own
  bool only_x = false;         // tables of column x alone
  std::vector<Step> steps;
};

// A sequence that lost rows without a word: rows 1..4,409 put cell by cell
// and closed; then two deletes around 2,630 appended rows, and the close.
// (With rows 100-200 as the first delete, 2,221 rows from row 4,321 on
// were wrong; with rows 3,542-3,676 the second delete failed, and with it
// the close.)
Sequence DeleteAppendDelete(const std::string& name, int first_delete, int last_delete) {
  return {name,
          0,
          true,
          {{Op::kAppendCells, 0, 4409},
           {Op::kReopen, 0},
           {Op::kDeleteRows, 0, first_delete, last_delete},
           {Op::kAppendCells, 0, 2630},
           {Op::kDeleteRows, 0, 5649, 5797}}};
}

std::vector<Sequence> FixedSequences() {
  std::vector<Sequence> fixed = {
      DeleteAppendDelete("delete, append, delete", 100, 200),
      DeleteAppendDelete("delete near the end, append, delete", 3542, 3676),
  };
  // The same with appends a column at a time, and with the memory held
  // lowered to one page, so that calls write pages out as they go.
  for (std::size_t i = 0, n = fixed.size(); i < n; ++i) {
    Sequence by_column = fixed[i];
    by_column.name += ", by column";
    for (Step& s : by_column.steps) {
      if (s.op == Op::kAppendCells) s.op = Op::kAppendColumn;
    }
    Sequence small = fixed[i];
    small.name += ", one page held";
    small.held_limit = host::Pager::kPageBytes;
    fixed.push_back(by_column);
    fixed.push_back(small);
  }
  return fixed;
}

// A sequence drawn from the seed: 60 calls on the two tables, row counts
// up to about 9,000; every third seed's tables have column x alone.
Sequence RandomSequence(unsigned seed) {
  std::mt19937 random(seed);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  static constexpr std::array<std::size_t, 4> kLimits = {0, 0, 4 * host::Pager::kPageBytes,
                                                         host::Pager::kPageBytes};
  Sequence sequence{"seed " + std::to_string(seed), kLimits[seed % kLimits.size()], seed % 3 == 0, {}};
  std::array<int, 2> rows = {0, 0};  // as the sequence leaves them
  std::array<bool, 2> exists = {false, false};
  for (int i = 0; i < 60; ++i) {
    Step s;
    s.table = pick(0, 3) == 0 ? 1 : 0;
    int& n = rows[s.table];
    if (!exists[s.table]) n = 0;
    exists[s.table] = true;
    // A count that crosses the blocks, the pages and the held memory now
    // and then.
    const int count = pick(0, 2) == 0 ? pick(100, 3000) : pick(1, 130);
    const int roll = pick(0, 99);
    if (roll < 18) {
      s.op = Op::kPutCell;
      s.a = pick(1, n + 3);
      s.b = pick(0, 2);
    } else if (roll < 26) {
      s.op = Op::kPutRow;
      s.a = pick(1, n + 1);
    } else if (roll < 38 && n < 9000) {
      s.op = Op::kAppendColumn;
      s.a = count;
    } else if (roll < 46 && n < 9000) {
      s.op = Op::kAppendCells;
      s.a = count;
    } else if (roll < 64) {
      s.op = Op::kDeleteRows;
      s.a = pick(1, n + 1);
      s.b = s.a + (pick(0, 1) ? pick(0, 150) : count);
    } else if (roll < 70 && n > 0) {
      s.op = Op::kInsertRows;
      s.a = pick(1, n);
      s.b = pick(1, 200);
    } else if (roll < 76) {
      s.op = Op::kFlush;
    } else if (roll < 86) {
      s.op = Op::kReopen;
    } else if (roll < 94) {
      s.op = Op::kRead;
    } else {
      s.op = Op::kDeleteTable;
      exists[s.table] = false;
    }
    switch (s.op) {
      case Op::kPutCell:
      case Op::kPutRow: n = std::max(n, s.a); break;
      case Op::kAppendColumn:
      case Op::kAppendCells: n += s.a; break;
      case Op::kDeleteRows: n -= std::max(0, std::min(s.b, n) - s.a + 1); break;
      case Op::kInsertRows: n += s.b; break;
      default: break;
    }
    sequence.steps.push_back(s);
  }
  return sequence;
}

class CallSequences : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override { host::SetHeldLimit(kLibraryLimit); }

  // Runs the sequence on fresh tables and expects every table as the model
  // has it; a FITS file also to the outside reader, and (with `verify`) to
  // fitsverify.
  void Expect(const Sequence& sequence, bool verify) {
    SCOPED_TRACE(sequence.name);
    ScratchDirectory directory("calls");
    host::SetHeldLimit(sequence.held_limit != 0 ? sequence.held_limit : kLibraryLimit);
    {
      Runner runner(directory, GetParam(), sequence.only_x);
      std::string steps;
      for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
        steps += "\n  " + std::to_string(i + 1) + ": " + Describe(sequence.steps[i]);
        if (!runner.Run(sequence.steps[i], static_cast<int>(i) + 1)) break;
      }
      runner.CloseAndVerify();
      EXPECT_EQ(runner.failure(), "") << "the steps:" << steps;
      if (runner.failure().empty()) ExpectSoundFitsFile(runner, verify);
    }
    host::SetHeldLimit(kLibraryLimit);
  }

  const std::size_t kLibraryLimit = host::HeldLimit();
};

TEST_P(CallSequences, FixedCasesKeepEveryRow) {
  for (const Sequence& sequence : FixedSequences()) Expect(sequence, true);
}

TEST_P(CallSequences, RandomSequencesKeepEveryCall) {
  for (unsigned seed = 1; seed <= 60; ++seed) Expect(RandomSequence(seed), seed % 10 == 0);
}

// ---- A FITS file that shrinks and grows again, under a size limit or killed -----------

struct ShrinkCase {
  std::string name;
  std::size_t held_limit;  // 0: the library's own
  bool flush_first;        // a flush point after the first change
  bool delete_first;       // rows deleted first, so that the file shrinks and grows again
};

// Bytes of a file, empty when it cannot be read.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The changes of the fixed sequences to the table of 4,409 rows of `file`
// (2,630 rows appended cell by cell, with rows deleted before and after
// them when the case says so) and the close; the bytes of the file at its
// last flush point before the close.
std::string ChangeAndClose(const ShrinkCase& c, const std::string& name, const std::string& file) {
  std::string flushed = FileBytes(file);
  const brask_handle tp = c_tbtopn(name.c_str(), BRASK_TB_READ_WRITE, 0);
  brask_handle x = 0;
  c_tbcfnd1(tp, "x", &x);
  if (c.delete_first) c_tbrdel(tp, 100, 200);
  if (c.flush_first) {
    c_tbtflu(tp);
    if (c_iraferr() == 0) flushed = FileBytes(file);
  }
  const int rows = c_tbpsta(tp, BRASK_TB_NROWS);
  for (int row = rows + 1; row <= rows + 2630; ++row) c_tbeptd(tp, x, row, -row);
  if (c.delete_first) c_tbrdel(tp, 5649, 5797);
  c_tbtclo(tp);
  return flushed;
}

class FitsShrinkAndGrowth : public ScratchTest, public ::testing::WithParamInterface<ShrinkCase> {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    made_ = Path("made.fits");
    const std::string name = made_ + "[t]";
    const brask_handle tp = c_tbtopn(name.c_str(), BRASK_TB_NEW_FILE, 0);
    brask_handle x = 0;
    c_tbcdef1(tp, &x, "x", "", "", kDouble, 1);
    c_tbtcre(tp);
    for (int row = 1; row <= 4409; ++row) c_tbeptd(tp, x, row, row);
    c_tbtclo(tp);
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  }

  // A copy of the table made, in a directory of its own; its file.
  std::string Fresh(const std::string& directory) const {
    fs::remove_all(Path(directory));
    fs::create_directory(Path(directory));
    const std::string file = Path(directory + "/t.fits");
    fs::copy_file(made_, file);
    return file;
  }

  std::string made_;
};

// The child's part under the limit: the changes and the close; the file as
// its last flush point left it goes to the parent through `out`. The exit
// status: 0 when the close failed naming the file and the cause, 1 when it
// did not fail, 2 when its error did not say so.
[[noreturn]] void ChangeUnderLimit(const ShrinkCase& c, const std::string& file, rlim_t limit, int out) {
  LimitFileSize(limit);
  if (c.held_limit != 0) host::SetHeldLimit(c.held_limit);
  const std::string flushed = ChangeAndClose(c, file + "[t]", file);
  const std::string message = c_iraferrmsg();
  const bool told = message.find(file) != std::string::npos && message.find("File too large") != std::string::npos;
  const int code = c_iraferr() == 0 ? 1 : told ? 0 : 2;
  for (std::size_t done = 0; done < flushed.size();) {
    const ssize_t put = write(out, flushed.data() + done, flushed.size() - done);
    if (put <= 0) _exit(3);
    done += static_cast<std::size_t>(put);
  }
  _exit(code);
}

TEST_P(FitsShrinkAndGrowth, ACloseUnderASizeLimitLeavesTheLastFlushPoint) {
  const auto size = static_cast<rlim_t>(fs::file_size(made_));
  // Below the file (even the journal is cut short), within its last block,
  // just past it, and past the first blocks the changes add.
  for (const rlim_t limit : {size / 2, size - 1000, size + 1, size + 3 * 2880}) {
    SCOPED_TRACE("file-size limit " + std::to_string(limit));
    const std::string file = Fresh("limit-" + std::to_string(limit));
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(pipe_ends[0]);
      ChangeUnderLimit(GetParam(), file, limit, pipe_ends[1]);
    }
    close(pipe_ends[1]);
    std::string flushed;
    std::array<char, 65536> buffer;
    for (ssize_t got; (got = read(pipe_ends[0], buffer.data(), buffer.size())) > 0;) {
      flushed.append(buffer.data(), static_cast<std::size_t>(got));
    }
    close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the close did not fail; 2: its error did not name the file and the cause";
    EXPECT_TRUE(FileBytes(file) == flushed) << "the file is not as its last flush point left it";
    // No journal that counts is left: a reader opens the file.
    const brask_handle tp = c_tbtopn((file + "[t]").c_str(), BRASK_TB_READ_ONLY, 0);
    EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    if (tp != 0) c_tbtclo(tp);
    EXPECT_EQ(testing::FitsverifyErrors(file).value_or(""), "") << "fitsverify rejects the file";
  }
}

// Killed right before each change to a file, the process leaves the file at
// one of its flush points once the next writer has opened it.
TEST_P(FitsShrinkAndGrowth, AKillAtAnyChangeLeavesAFlushPoint) {
  const ShrinkCase& c = GetParam();
  std::vector<std::string> states = {FileBytes(made_)};
  const std::string reference = Fresh("reference");
  const std::size_t library_limit = host::HeldLimit();
  if (c.held_limit != 0) host::SetHeldLimit(c.held_limit);
  const int changes = CountChanges([&] { states.push_back(ChangeAndClose(c, reference + "[t]", reference)); });
  host::SetHeldLimit(library_limit);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  states.push_back(FileBytes(reference));
  for (int k = 1; k <= changes; ++k) {
    SCOPED_TRACE("killed before change " + std::to_string(k) + " of " + std::to_string(changes));
    const std::string file = Fresh("run");
    const int status = InChild(
        [&] {
          if (c.held_limit != 0) host::SetHeldLimit(c.held_limit);
          ChangeAndClose(c, file + "[t]", file);
        },
        k);
    ASSERT_TRUE(Killed(status));
    const brask_handle tp = c_tbtopn((file + "[t]").c_str(), BRASK_TB_READ_WRITE, 0);
    c_tbtclo(tp);
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    EXPECT_TRUE(std::find(states.begin(), states.end(), FileBytes(file)) != states.end())
        << "the file is at none of its flush points";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitsShrinkAndGrowth,
    ::testing::Values(ShrinkCase{"Appends", 0, false, false},
                      ShrinkCase{"DeletesAndAppends", 0, false, true},
                      ShrinkCase{"AfterAFlushPoint", 0, true, true},
                      ShrinkCase{"FourPagesHeld", 4 * host::Pager::kPageBytes, false, true},
                      ShrinkCase{"OnePageHeld", host::Pager::kPageBytes, true, true}),
    [](const auto& info) { return info.param.name; });

// ---- A file cut and grown again past a hole, at the pager -----------------------------

// A file of five pages of ones is cut within its last page and grown again
// to seven pages and a little, with one byte put in the seventh: at the
// flush point the bytes between read as zeros, on the host too. Killed at
// any change, or under a file-size limit that fails the flush point, the
// file is at one of its flush points (the limit: the first, with no
// journal that counts).
class PagerRegrowth : public ScratchTest, public ::testing::WithParamInterface<host::Pager::Undo> {
 protected:
  static constexpr off_t kPage = host::Pager::kPageBytes;

  std::string Make() {
    const std::string path = Path("p.bin");
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << std::string(5 * kPage, '\1');
    return path;
  }

  // False when the flush point failed.
  bool CutAndRegrow(const std::string& path) {
    try {
      std::shared_ptr<host::Pager> pager = host::Pager::Open(path, path, true);
      pager->set_undo(GetParam());
      pager->Truncate(4 * kPage + 100);
      pager->Truncate(7 * kPage + 7);
      const std::uint8_t two = 2;
      pager->Write(6 * kPage + 5, &two, 1);
      pager->Flush();
      return true;
    } catch (const TableError&) {
      return false;
    }
  }
};

TEST_P(PagerRegrowth, TheHoleReadsAsZerosAndEveryFailureLeavesAFlushPoint) {
  std::string before = FileBytes(Make()), after = before.substr(0, 4 * kPage + 100);
  after.resize(7 * kPage + 7, '\0');
  after[6 * kPage + 5] = 2;
  const std::string path = Make();
  bool done = false;
  const int changes = CountChanges([&] { done = CutAndRegrow(path); });
  ASSERT_TRUE(done);
  ASSERT_TRUE(FileBytes(path) == after) << "the hole does not read as zeros";
  for (int k = 1; k <= changes; ++k) {
    SCOPED_TRACE("killed before change " + std::to_string(k) + " of " + std::to_string(changes));
    const std::string file = Make();
    ASSERT_TRUE(Killed(InChild([&] { CutAndRegrow(file); }, k)));
    host::Pager::Open(file, file, true);
    const std::string now = FileBytes(file);
    EXPECT_TRUE(now == before || now == after) << "the file is at none of its flush points";
  }
  // The journal cut short; the journal whole, the file's first changed
  // bytes past the limit; some of its changes made before the limit.
  for (const rlim_t limit : {rlim_t(kPage / 2), rlim_t(3 * kPage), rlim_t(6 * kPage)}) {
    SCOPED_TRACE("file-size limit " + std::to_string(limit));
    const std::string file = Make();
    const int status = InChild([&] {
      LimitFileSize(limit);
      _exit(CutAndRegrow(file) ? 1 : 0);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the flush point did not fail";
    EXPECT_TRUE(FileBytes(file) == before) << "the file is not as it was";
    EXPECT_NO_THROW(host::Pager::Open(file, file, false)) << "a journal that counts is left";
  }
}

INSTANTIATE_TEST_SUITE_P(BothUndos, PagerRegrowth,
                         ::testing::Values(host::Pager::Undo::kCall, host::Pager::Undo::kFlushPoint),
                         [](const auto& info) {
                           return info.param == host::Pager::Undo::kCall ? "CallByCall" : "ByFlushPoint";
                         });

INSTANTIATE_TEST_SUITE_P(AllFormats, CallSequences,
                         ::testing::Values(int{kRowOrdered}, int{kColumnOrdered}, int{kTextTable},
                                           int{kFitsTable}),
                         [](const auto& info) { return TypeName(info.param); });

}  // namespace
}  // namespace tables
