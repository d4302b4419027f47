/*
 * Tests the row selector: parsing selector text into a tree, its limits on literals, nodes,
 * nesting and included list files, the folding of row-number conditions into a row set, and the
 * per-row evaluation of column conditions. Most tests run on a four-column table held in memory by
 * MemoryFormat. The fixture installs that format for text tables, and its read counter shows how
 * many elements a selection touches. Expected selections are written as RowSet::Show renders them,
 * with ranges like "1:4,6". The last tests go through the table library: a selector appended to a
 * table name, and binary tables in both orders, where each selection must equal a one-row test of
 * every row.
 */
#include "row_selector.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cell_by_cell.h"
#include "columns.h"
#include "element_access.h"
#include "formats.h"
#include "forwarding_format.h"
#include "iraf_adapter.h"
#include "scratch_directory.h"
#include "standard_streams.h"
#include "lifecycle.h"
#include "parameters.h"
#include "row_selector_tree.h"
#include "transfer.h"
#include "table_fixtures.h"

namespace tables {
namespace {

using testing::ExpectTableError;

// A table held in memory, served through a format that counts its reads.
// Columns: a (int), b (int), flux (double), name (text); `undefined` in a
// number marks an undefined element.
constexpr double U = kUndefDouble;
// a and b are stored as doubles even though their columns are int; GetElement hands the same
// doubles back for any numeric read.
struct Row {
  double a, b, flux;
  std::string name;
};

// Serves elements from `rows` and counts every read; the writing and row-editing calls do nothing,
// since these tests only read.
class MemoryFormat : public ForwardingFormat, public CellByCell {
 public:
  MemoryFormat() : ForwardingFormat("memory tables", kTextTable) {}
  void GetElement(Table&, Column& column, int row, ElementValue& value, long) override {
    ++reads;
    // Rows count from 1, so the default of 0 never fails; a nonzero failing_row throws on every
    // read of that row, as a format's read error would.
    if (row == failing_row) Fail(kErrRowBeyondEnd, "input row is beyond EOF");
    const Row& r = rows.at(row - 1);
    // The fourth entry makes the name column, when read as a number, come back undefined.
    const double number[] = {r.a, r.b, r.flux, U};
    if (std::holds_alternative<std::string>(value)) {
      // A text read of a number column gets std::to_string's six fixed decimals, so 6 reads as
      // "6.000000".
      value = column.number == 4 ? r.name : std::to_string(number[column.number - 1]);
    } else {
      value = number[column.number - 1];
    }
  }
  void PutElement(Table&, Column&, int, const ElementValue&) override {}
  void WriteEmptyRows(Table&, int, int) override {}
  void SetRowsUndefined(Table&, int, int) override {}
  void SetCellsUndefined(Table&, const std::vector<Column*>&, int) override {}
  void ShiftRows(Table&, int, int) override {}
  void DropLastRows(Table&, int) override {}
  TableCells& Cells() override { return *this; }
  std::vector<Row> rows;
  int reads = 0;
  int failing_row = 0;
};

class RowSelectorTest : public ::testing::Test {
 protected:
  // Columns are numbered 1 to 4, which is also the index GetElement uses into its number array;
  // the text column's type is negative, as for the text columns defined later in this file.
  RowSelectorTest() {
    table_.type = kTextTable;
    const char* names[] = {"a", "b", "flux", "name"};
    const int types[] = {kInt, kInt, kDouble, -12};
    for (int i = 0; i < 4; ++i) {
      auto column = std::make_unique<Column>();
      column->number = i + 1;
      column->name = names[i];
      column->type = types[i];
      table_.columns.push_back(std::move(column));
    }
    table_.ncols = 4;
    table_.open = true;
  }

  // nrows has to follow the rows vector, or the selector would ask for rows past its end and
  // rows.at would throw.
  void SetRows(std::vector<Row> rows) {
    format_.rows = std::move(rows);
    table_.nrows = static_cast<int>(format_.rows.size());
  }
  // Rows 1..n with a = row number, b = row number mod 3, flux = 10 * row.
  void SetCountingRows(int n) {
    std::vector<Row> rows;
    for (int r = 1; r <= n; ++r) rows.push_back({double(r), double(r % 3), 10.0 * r, ""});
    SetRows(rows);
  }

  // Also checks that the count SelectRows reports equals the size of the set it returns; a width
  // of 1023 leaves room for any selection these tests make.
  std::string Selected(const std::string& text) {
    int count = -1;
    std::shared_ptr<RowSet> rows = SelectRows(table_, text, count);
    EXPECT_EQ(count, rows->Count()) << text;
    return rows->Show(1023);
  }

  std::vector<int> Opcodes(const std::string& text) {
    auto selector = CompileRowSelector(table_, text);
    std::vector<int> ops;
    for (const auto& ins : selector->code) ops.push_back(ins.opcode);
    return ops;
  }

  MemoryFormat format_;
  // Declared after format_, so it is made after the format it points at and undone before it;
  // while it lives, text tables are served by format_.
  ScopedFormatOverride override_{kTextTable, format_};
  Table table_;
};

// The tree as text: operators by name, numbers with %g, strings quoted,
// conditions with their column's name.
std::string Render(const SelectorTree& tree, const LiteralBuffer& lit, int word) {
  if (word <= 0) return "";
  const SelectorNode& n = tree[word];
  auto number = [&](int w) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", lit.Number(-w));
    return std::string(buf);
  };
  auto text = [&](int w) { return "'" + lit.String(-w) + "'"; };
  switch (n.op) {
    case kOpDone: return "DONE(" + Render(tree, lit, n.left) + ")";
    case kOpCondition:
      // A condition with no column is one on the row number.
      return (n.column ? n.column->name : std::string("ROW")) + "{" + Render(tree, lit, n.left) + "}";
    case kOpAnd: return "AND(" + Render(tree, lit, n.left) + "," + Render(tree, lit, n.right) + ")";
    case kOpOr: return "OR(" + Render(tree, lit, n.left) + "," + Render(tree, lit, n.right) + ")";
    case kOpNot: return "NOT(" + Render(tree, lit, n.left) + ")";
    case kOpEqualsNumber: return number(n.left);
    case kOpEqualsString: return text(n.left);
    case kOpAtMostNumber: return ":" + number(n.left);
    case kOpAtMostString: return ":" + text(n.left);
    case kOpNumberRange: return number(n.left) + ":" + number(n.right);
    case kOpStringRange: return text(n.left) + ":" + text(n.right);
    case kOpAtLeastNumber: return number(n.left) + ":";
    case kOpAtLeastString: return text(n.left) + ":";
    case kOpBitMask: return "%" + number(n.left);
  }
  return "?";
}

TEST_F(RowSelectorTest, ParsesIntoTrees) {
  // A column may be named by its number, and 3.9 is taken as 3; "d" works as an exponent; INDEF
  // becomes the undefined number, shown as 1.6e+308; string blanks are squeezed; a value that is
  // not a number, like 12abc, is text; "," and ";" both join conditions with AND, while "," inside
  // a value list gives OR.
  struct Case { const char* text; const char* tree; };
  const Case cases[] = {
      {"flux = 10:20", "DONE(flux{10:20})"},
      {"flux = (1, 3:5, !7)", "DONE(flux{OR(OR(1,3:5),NOT(7))})"},
      {"flux = (1, 2)", "DONE(flux{OR(1,2)})"},
      {"!a = 1, b = 2", "DONE(AND(NOT(a{1}),b{2}))"},
      {"!(a = 1; b = 2)", "DONE(NOT(AND(a{1},b{2})))"},
      {"a = 1; b = 2, flux = 3", "DONE(AND(AND(a{1},b{2}),flux{3}))"},
      {"3 = 5", "DONE(flux{5})"},
      {"3.9 = 5", "DONE(flux{5})"},
      {"row = 5:10", "DONE(ROW{5:10})"},
      {"'row' = 5:10", "DONE(ROW{5:10})"},
      {"FLUX = :5", "DONE(flux{:5})"},
      {"a = 5:", "DONE(a{5:})"},
      {"a = %6", "DONE(a{%6})"},
      {"name = 'a':'b'", "DONE(name{'a':'b'})"},
      {"name = :zz", "DONE(name{:'zz'})"},
      {"name = x:", "DONE(name{'x':})"},
      {"name = '  a   b '", "DONE(name{'a b'})"},
      {"name = 12abc", "DONE(name{'12abc'})"},
      {"name = '12'", "DONE(name{'12'})"},
      {"flux = 1.5e3", "DONE(flux{1500})"},
      {"flux = 1.5d-1", "DONE(flux{0.15})"},
      {"flux = INDEF", "DONE(flux{1.6e+308})"},
      {"", "DONE()"},
      {" \t\n ", "DONE()"},
      {"a = 1,", "DONE(AND(a{1},))"},
      {"(), a = 1", "DONE(AND(,a{1}))"},
      {"!", "DONE(NOT())"},
      {"((a = (((1)))))", "DONE(a{1})"},
      {"a=1,b=2", "DONE(AND(a{1},b{2}))"},
      {"a\t=\n1", "DONE(a{1})"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh literal buffer, so no slots carry over between cases.
    LiteralBuffer literals;
    SelectorTree tree = ParseRowSelector(table_, c.text, literals);
    EXPECT_EQ(Render(tree, literals, tree.root()), c.tree) << c.text;
  }
}

TEST_F(RowSelectorTest, ReportsSyntaxErrorsWithTheLastReadText) {
  // "a = (1; 2)" stops at the semicolon because ";" joins conditions, not values; the row keyword
  // is only "row" in lower case, while column names match in any case, so "ROW" is a missing
  // column here; columns 0 and 5 do not exist.
  struct Case { const char* text; const char* reason; const char* last; };
  const Case cases[] = {
      {"flux = 1, 2", "syntax error", "flux = 1, 2"},
      {"a = (1; 2)", "syntax error", "a = (1"},
      {"a = 1:'x'", "syntax error", "a = 1:'x"},
      {"a = %x", "syntax error", "a = %x"},
      {"a =", "syntax error", "a ="},
      {"(a = 1", "syntax error", "(a = 1"},
      {"a = 1)", "syntax error", "a = 1"},
      {"nosuch = 1, b = 2", "column not found", "nosuch = 1"},
      {"ROW = 5", "column not found", "ROW = 5"},
      {"5 = 1", "column not found", "5 = 1"},
      {"0 = 1", "column not found", "0 = 1"},
      {"1e20 = 1", "column not found", "1e20 = 1"},
      {"INDEF = 1", "column not found", "INDEF = 1"},
      {"name = 'abc", "trailing quote not found", "name = 'abc"},
      {"a = @5", "bad file name", "a = @5"},
      {"@", "bad file name", "@"},
      {"a = 1, @/no/such/list/file", "bad file name", "a = 1, @/no/such/list/file"},
      // Only the 31 characters before the last one read are shown.
      {"flux = 1, b = 2, name = x, a = 7 b", "syntax error",
       "x = 1, b = 2, name = x, a = 7 b"},
      {"flux = 1, b = 2, name = x, a = 7, flux = 8 9", "syntax error",
       " 2, name = x, a = 7, flux = 8 9"},
  };
  for (const Case& c : cases) {
    // Each expected message is "Error in table row selector, " and the reason, then ". Last read:
    // " and the text, ending with a newline.
    ExpectTableError([&] { CompileRowSelector(table_, c.text); }, kErrBadArgument,
                     std::string("Error in table row selector, ") + c.reason +
                         ". Last read: " + c.last + "\n");
  }
}

TEST_F(RowSelectorTest, LiteralAndNodeLimits) {
  // The counts follow four-character slots with room for a terminator, rounded up: "name" (4 + 1)
  // takes 2, each 1020-character string 256, and the 339 x's 85. With 340 x's the last string
  // needs 86 slots, making 600, and the selector is refused.
  const std::string k1020(1020, 'k');
  // "name" takes 2 slots, 1020 characters 256, 339 characters 85: 599 slots.
  const std::string fits = "name = ('" + k1020 + "', '" + k1020 + "', '" +
                           std::string(339, 'x') + "')";
  LiteralBuffer literals;
  ParseRowSelector(table_, fits, literals);
  EXPECT_EQ(literals.used(), 599);
  const std::string over = "name = ('" + k1020 + "', '" + k1020 + "', '" +
                           std::string(340, 'x') + "')";
  ExpectTableError([&] { CompileRowSelector(table_, over); }, kErrBadArgument,
                   "Error in table row selector, expression too complex. Last read: " +
                   std::string(31, 'x') + "\n");
  // A token beyond the 1023-character buffer is refused, not cut.
  try {
    CompileRowSelector(table_, "name = '" + std::string(1024, 'q') + "'");
    ADD_FAILURE() << "long token accepted";
  } catch (const TableError& e) {
    EXPECT_NE(std::string(e.what()).find("expression too complex"), std::string::npos);
  }

  // a = (v1, ..., vN) makes 2N + 1 nodes and as many instructions.
  auto values = [](int n) {
    std::string text = "a = (1";
    for (int i = 2; i <= n; ++i) text.append(",").append(std::to_string(i));
    return text + ")";
  };
  // 59 values make 119 nodes and parse, while 60 make 121 and are refused; compiled code has a
  // lower limit, since 49 values give 99 instructions and compile, but 50 give 101 and do not.
  LiteralBuffer lit59;
  EXPECT_EQ(ParseRowSelector(table_, values(59), lit59).size(), 119);
  LiteralBuffer lit60;
  ExpectTableError([&] { ParseRowSelector(table_, values(60), lit60); }, kErrBadArgument,
                   "Table row selection expression too complex");
  EXPECT_EQ(CompileRowSelector(table_, values(49))->code.size(), 99u);
  ExpectTableError([&] { CompileRowSelector(table_, values(50)); }, kErrBadArgument,
                   "Table row selection expression too complex");
}

TEST_F(RowSelectorTest, ParserDepthIsBounded) {
  SetCountingRows(3);
  // Twenty nested parentheses, or twenty NOTs (an even number, which leaves the value as it was),
  // still parse. A hundred parentheses overflow the parser's stack, which prints "yacc stack
  // overflow" to stderr and ends as a syntax error.
  EXPECT_EQ(Selected(std::string(20, '(') + "a = 2" + std::string(20, ')')), "2");
  EXPECT_EQ(Selected("a = " + std::string(20, '!') + "2"), "2");
  ::testing::internal::CaptureStderr();
  try {
    CompileRowSelector(table_, std::string(100, '(') + "a = 2" + std::string(100, ')'));
    ADD_FAILURE() << "deep nesting accepted";
  } catch (const TableError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Error in table row selector, syntax error.", 0), 0u);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "yacc stack overflow\n");
}

class RowSelectorFiles : public RowSelectorTest {
 protected:
  // Each test gets its own scratch directory; keeping it in an optional lets SetUp create it and
  // TearDown destroy it before the fixture itself goes.
  void SetUp() override {
    scratch_.emplace("row-selector");
    dir_ = scratch_->path();
  }
  void TearDown() override { scratch_.reset(); }
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = (dir_ / name).string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is used.
    std::ofstream(path) << content;
    return path;
  }
  std::optional<testing::ScratchDirectory> scratch_;
  std::filesystem::path dir_;
};

TEST_F(RowSelectorFiles, IncludesListFilesUpToEightDeep) {
  SetCountingRows(6);
  const std::string list = Write("list", "a = (1,\n 3),\n");
  // Newlines in the list file read as blanks, and its trailing comma joins it to " b = 0": a in
  // {1, 3} with b = 0 leaves row 3. Next, a quoted list name followed by ", b = 1" leaves row 1.
  EXPECT_EQ(Selected("@" + list + " b = 0"), "3");
  Write("list", "a = (1,\n 3)\n");
  EXPECT_EQ(Selected("@'" + list + "', b = 1"), "1");

  // f1 includes f2, ..., f8 holds the condition: eight files open at once.
  for (int i = 1; i <= 8; ++i) {
    // Files f1 to f7 each hold only an include of the next file; f8 holds the condition.
    Write("f" + std::to_string(i),
          i < 8 ? "@" + (dir_ / ("f" + std::to_string(i + 1))).string() : "a = 4:5");
  }
  // a = 4:5 with flux = 50 leaves row 5.
  EXPECT_EQ(Selected("@" + (dir_ / "f1").string() + ", flux = 50"), "5");
  // Write returns f9's path, so f8 now includes a ninth file, and the nesting error names it as
  // the last text read.
  Write("f8", "@" + Write("f9", "a = 4"));
  ExpectTableError([&] { Selected("@" + (dir_ / "f1").string()); }, kErrBadArgument,
                   "Error in table row selector, files nested too deep. Last read: @" +
                       (dir_ / "f9").string() + "\n");
  // The report shows what was read of the list file being read.
  Write("bad", "a = 1 2");
  // Only the list file's content is reported, not the outer "flux = 10, " before it.
  ExpectTableError([&] { Selected("flux = 10, @" + (dir_ / "bad").string()); },
                   kErrBadArgument,
                   "Error in table row selector, syntax error. Last read: a = 1 2\n");
}

TEST_F(RowSelectorFiles, StreamNamesAreNoListFiles) {
  SetCountingRows(3);
  // Records which standard streams are open, to show that the refused selectors leave them as they
  // were.
  const auto streams = testing::StandardStreamsOpen();
  for (const char* name : testing::kStreamNames) {
    SCOPED_TRACE(name);
    ExpectTableError([&] { Selected(std::string("@") + name); }, kErrBadArgument,
                     std::string("Error in table row selector, bad file name. Last read: @") +
                         name + "\n");
  }
  EXPECT_EQ(testing::StandardStreamsOpen(), streams);
}

TEST_F(RowSelectorTest, FoldsRowConditions) {
  SetCountingRows(100);
  // A lone row condition folds into the row set: the code is DONE alone, and no element is read.
  EXPECT_EQ(Selected("row = 5:10"), "5:10");
  EXPECT_EQ(Opcodes("row = 5:10"), std::vector<int>{kOpDone});
  EXPECT_EQ(format_.reads, 0);

  EXPECT_EQ(Selected("!(row = 5)"), "1:4,6:100");
  EXPECT_EQ(Opcodes("!(row = 5)"), std::vector<int>{kOpDone});
  // (3, 7:9, 95:) together with row 8 excluded gives 3, 7, 9 and 95:100.
  EXPECT_EQ(Selected("row = (3, 7:9, 95:), row = !8"), "3,7,9,95:100");
  EXPECT_EQ(format_.reads, 0);

  // Only rows 1 to 10 are read; the code keeps both column conditions.
  EXPECT_EQ(Opcodes("a = 1:5, row = 1:10, b = 2"),
            (std::vector<int>{kOpNumberRange, kOpCondition, kOpEqualsNumber,
                              kOpCondition, kOpAnd, kOpDone}));
  format_.reads = 0;
  EXPECT_EQ(Selected("a = 1:5, row = 1:10, b = 2"), "2,5");
  // Two column tests over at most ten rows make at most 20 reads; a = 1:5 with b = row mod 3 = 2
  // leaves rows 2 and 5.
  EXPECT_LE(format_.reads, 20);

  // Under a NOT over several conditions the row number is tested row by row.
  auto unfolded = CompileRowSelector(table_, "!(row = 5, a = 1)");
  // The row set stays whole, 1:100, and the row condition moves into the per-row code.
  EXPECT_EQ(unfolded->rows->Show(100), "1:100");
  EXPECT_EQ(Selected("!(row = 5, a = 5)"), "1:4,6:100");
  // a = 1 holds only on row 1, which is not row 5, so the AND is false everywhere and its NOT
  // selects every row.
  EXPECT_EQ(Selected("!(row = 5, a = 1)"), "1:100");

}

TEST_F(RowSelectorTest, RowNumbersTakeMasksAndTextsRowByRow) {
  SetCountingRows(16);
  // Every row whose number holds bits 4 and 8, and the row number's text
  // compared as any column's text is.
  const struct { const char* selector; const char* rows; } cases[] = {
      {"row = %4", "4:7,12:15"},       {"row = %12", "12:15"},
      {"row = !%4", "1:3,8:11,16"},    {"row = (%8, 2)", "2,8:15"},
      {"row = %4, row = 5:13", "5:7,12:13"},
      {"row = 'x'", ""},               {"row = '12'", "12"},
      {"row = :'2'", "1:2,10:16"},     {"row = %4, a = 5:7", "5:7"},
  };
  // %4 takes the rows whose number has bit 4 set, 4:7 and 12:15, and %12 needs both bits 4 and 8,
  // giving 12:15; texts compare as strings, so :'2' takes "1", "2" and "10" to "16".
  for (const auto& c : cases) EXPECT_EQ(Selected(c.selector), c.rows) << c.selector;
}

TEST_F(RowSelectorTest, FoldedAndRowByRowAgree) {
  SetCountingRows(10);
  // !(!(X),) holds X but cannot be folded: the row number is tested per row.
  struct Case { const char* condition; const char* rows; };
  // Fractional bounds round inward (2.5: starts at 3, :7.5 ends at 7), reversed bounds are
  // swapped, 4.5 and INDEF match no row, and bounds far outside the table still work.
  const Case cases[] = {
      {"row = 2.5:", "3:10"}, {"row = :7.5", "1:7"},   {"row = 2.5:7.5", "3:7"},
      {"row = 7:3", "3:7"},   {"row = 4.5", ""},       {"row = 4", "4"},
      {"row = 0", ""},        {"row = :0", ""},        {"row = 0:", "1:10"},
      {"row = 20", ""},       {"row = 1e20", ""},      {"row = -1e20:", "1:10"},
      {"row = INDEF", ""},    {"row = :-1e300", ""},   {"row = (1, 1e300:)", "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Selected(c.condition), c.rows) << c.condition;
    const std::string per_row = std::string("!(!(") + c.condition + "),)";
    // The per-row form must compile to more than the lone DONE of a folded selector, so both paths
    // really are compared.
    EXPECT_NE(Opcodes(per_row).size(), 1u) << per_row;
    EXPECT_EQ(Selected(per_row), c.rows) << per_row;
  }
}

// Conditions, empty groups and NOTs combined in every way, checked against
// a model that evaluates each row without folding: an empty group leaves
// no value and constrains nothing, and so does a NOT over one, however
// deeply nested.
TEST_F(RowSelectorTest, EmptyGroupsAgreeWithARowByRowModel) {
  std::vector<Row> rows;
  // Column a is 7 on rows 5 and 14 and row mod 4 elsewhere; the other columns play no part.
  for (int r = 1; r <= 20; ++r) rows.push_back({r == 5 || r == 14 ? 7.0 : double(r % 4), 0, 0, ""});
  SetRows(rows);
  using Verdict = std::optional<bool>;  // empty: the part leaves no value
  using Model = std::function<Verdict(int row, double a)>;
  const Model none = [](int, double) { return Verdict(); };
  const std::pair<std::string, Model> parts[] = {
      {"", none},
      {"()", none},
      {"!()", none},
      {"!!()", none},
      {"!(,)", none},
      {"!(!(), ())", none},
      {"a = 7", [](int, double a) { return Verdict(a == 7); }},
      {"!(a = 7)", [](int, double a) { return Verdict(a != 7); }},
      {"row = 1:15", [](int row, double) { return Verdict(row <= 15); }},
      {"!(row = 5)", [](int row, double) { return Verdict(row != 5); }},
      {"!(row = 1:15, a = 7)", [](int row, double a) { return Verdict(!(row <= 15 && a == 7)); }},
  };
  // `all` treats a part with no value as absent from the AND, and `negated` leaves no value as no
  // value; a whole selection with no value selects every row, hence value_or(true).
  auto all = [](Verdict x, Verdict y) { return !x ? y : !y ? x : Verdict(*x && *y); };
  auto negated = [](Verdict x) { return x ? Verdict(!*x) : x; };
  auto selected = [&](const std::string& text) {
    int count = 0;
    std::shared_ptr<RowSet> set = SelectRows(table_, text, count);
    std::vector<int> got;
    // Member gives 0 past the last rank, which ends the walk.
    for (int k = 1; set->Member(k) != 0; ++k) got.push_back(set->Member(k));
    return got;
  };
  // Eleven parts in three places give 1331 selections, each checked as written and under a NOT.
  for (const auto& [x, mx] : parts) {
    for (const auto& [y, my] : parts) {
      for (const auto& [z, mz] : parts) {
        const std::string text = x + ", " + y + ", " + z;
        std::vector<int> expected, expected_negated;
        for (int row = 1; row <= 20; ++row) {
          const double a = rows[row - 1].a;
          const Verdict v = all(all(mx(row, a), my(row, a)), mz(row, a));
          if (v.value_or(true)) expected.push_back(row);
          if (negated(v).value_or(true)) expected_negated.push_back(row);
        }
        ASSERT_EQ(selected(text), expected) << text;
        ASSERT_EQ(selected("!(" + text + ")"), expected_negated) << "!(" << text << ")";
      }
    }
  }
}

TEST_F(RowSelectorTest, EvaluatesConditionsPerRow) {
  // Names carry blanks and differences of case, and flux has a negative value and an undefined
  // one.
  SetRows({{1, 0, 6, "a1"},
           {2, 0, 7, "  a1  "},
           {3, 0, 14, "a  1"},
           {1, 0, 4, "b"},
           {2, 0, U, ""},
           {3, 0, -2, "B"}});
  struct Case { const char* text; const char* rows; };
  const Case cases[] = {
      {"flux = %6", "1:3,6"},  // -2 has every bit but the lowest
      {"flux = %-2", "6"},
      {"name = '  a1 '", "1:2"},
      {"name = 'a 1'", "3"},
      {"name = a1:b", "1:2,4"},  // "a 1" sorts before "a1"
      {"name = :B", "5:6"},
      {"name = a:", "1:4"},
      {"name = ''", "5"},
      {"flux = 100:", "5"},
      {"flux = INDEF", "5"},
      {"flux = !INDEF", "1:4,6"},
      {"flux = :6", "1,4,6"},
      {"flux = 14:6", "1:3"},
      {"a = (1, 3), flux = 5:", "1,3"},
      {"a = 1; flux = :5", "4"},
      {"2 = 0, 1 = 2", "2,5"},
      {"a = 2:3, !flux = 7", "3,5:6"},
      {"row = (2, 5), a = 2", "2,5"},
      {"!(row = 2, a = 2)", "1,3:6"},
      {"a = 1, !", "1,4"},  // a NOT over nothing changes nothing
      {"!, a = 1", "1,4"},
      {",;", "1:6"},
  };
  // For "a = 2:3, !flux = 7", a is 2 or 3 on rows 2, 3, 5 and 6, and row 2's flux is 7, leaving
  // 3,5:6. Row 5's undefined flux compares as the large value INDEF stands for, so flux = 100:
  // selects it.
  for (const Case& c : cases) EXPECT_EQ(Selected(c.text), c.rows) << c.text;
}

TEST_F(RowSelectorTest, OrAndAndSkipTheirRightOperand) {
  SetRows({{1, 0, 0, ""}, {2, 0, 0, ""}, {3, 0, 0, ""}, {9, 0, 0, ""}});
  format_.reads = 0;
  EXPECT_EQ(Selected("a = (1, 2, 3)"), "1:3");
  // Each value test reads the element again, and the OR stops at the first true test. Row 1 reads
  // once, row 2 twice and row 3 three times, while row 4, matching none, reads three times.
  EXPECT_EQ(format_.reads, 1 + 2 + 3 + 3);
  format_.reads = 0;
  EXPECT_EQ(Selected("a = 2, b = 0, flux = 0"), "2");
  // The AND stops at the first false condition: only row 2 passes a = 2 and reads all three
  // columns, while rows 1, 3 and 4 read one each.
  EXPECT_EQ(format_.reads, 1 + 3 + 1 + 1);
}

TEST_F(RowSelectorTest, EvaluatorLimitsAndEmptyTables) {
  SetRows({});
  // An empty table selects nothing, even with the empty selector.
  EXPECT_EQ(Selected("a = 1"), "");
  EXPECT_EQ(Selected("row = 1:5"), "");
  EXPECT_EQ(Selected(""), "");

  SetCountingRows(3);
  // On three rows the empty selector selects them all.
  EXPECT_EQ(Selected(""), "1:3");
  // The values of nested lists wait for their ORs: seven fit, and with
  // eight the instruction after the last test finds the stack full.
  EXPECT_EQ(Selected("a = (0,(0,(0,(0,(0,(0,1))))))"), "1");
  ExpectTableError([&] { Selected("a = (0,(0,(0,(0,(0,(0,(0,1)))))))"); },
                   kErrBadArgument, "trscalc: stack overflow");

  // Every row condition leaves a set until the end: 32 at most.
  std::string conditions = "row = 1:3";
  // Thirty-two row conditions fit; a thirty-third overflows the evaluator's stack of sets.
  for (int i = 2; i <= 32; ++i) conditions += ", row = 1:3";
  EXPECT_EQ(Selected(conditions), "1:3");
  ExpectTableError([&] { Selected(conditions + ", row = 2"); }, kErrBadArgument,
                   "trs_roweval: stack overflow");
}

TEST_F(RowSelectorTest, ColumnNamedRowTakesPrecedence) {
  SetCountingRows(6);
  table_.columns[1]->name = "Row";  // b: row number mod 3
  // A column named "Row", in any case, takes the place of the row number: b = row mod 3 is 0 on
  // rows 3 and 6, and at least 1 on rows 1, 2, 4 and 5.
  EXPECT_EQ(Selected("row = 0"), "3,6");
  EXPECT_EQ(Selected("ROW = 1:"), "1:2,4:5");
}

TEST_F(RowSelectorTest, ElementReadErrorsEndTheSelection) {
  SetCountingRows(6);
  format_.failing_row = 4;
  // a = 1:2 is tested on every row, so row 4 is read, and its error ends the whole selection
  // rather than skipping that row.
  ExpectTableError([&] { Selected("a = 1:2, flux = 10"); }, kErrRowBeyondEnd,
                   "input row is beyond EOF");
  EXPECT_EQ(Selected("row = 1:3, a = 2"), "2");  // row 4 is never read
}

TEST_F(RowSelectorTest, OneRowTestAndRelease) {
  SetCountingRows(10);
  auto selector = CompileRowSelector(table_, "row = 2:8, a = (1, 4, 9)");
  // Row 1 is outside 2:8; row 4 has a = 4; row 5 fails the value list; row 9 has a = 9 but lies
  // outside the row range.
  EXPECT_FALSE(EvaluateRow(table_, 1, *selector));
  EXPECT_TRUE(EvaluateRow(table_, 4, *selector));
  EXPECT_FALSE(EvaluateRow(table_, 5, *selector));
  EXPECT_FALSE(EvaluateRow(table_, 9, *selector));
  // With magic cleared, both evaluation and release refuse the selector as a bad argument.
  selector->magic = 0;
  ExpectTableError([&] { EvaluateRow(table_, 4, *selector); }, kErrBadArgument,
                   "trseval: not pointer to code");
  ExpectTableError([&] { ReleaseRowSelector(std::move(selector)); }, kErrBadArgument,
                   "trsclose: not pointer to code");
}

TEST(SqueezeBlanks, Cases) {
  struct Case { std::string in, out; };
  const Case cases[] = {{"", ""}, {"   ", ""}, {" a ", "a"}, {"\ta \n\r b\x01", "a b"},
                        {"ab", "ab"}, {"a  b  c", "a b c"}, {"\xe9 \xe9", "\xe9 \xe9"}};
  for (Case c : cases) {
    // SqueezeBlanks edits its argument in place and returns the new length; runs of blanks, tabs,
    // newlines, carriage returns and \x01 become one space between words and vanish at the ends,
    // while bytes above 127 are kept.
    EXPECT_EQ(SqueezeBlanks(c.in), static_cast<int>(c.out.size()));
    EXPECT_EQ(c.in, c.out);
  }
}

// Through the table library: a table name with a row selector opens with
// the selected rows only.
class RowSelectorOpen : public testing::ScratchTest {};

TEST_F(RowSelectorOpen, TableNameSelectsRows) {
  const std::string path = Path("t.tab");
  // Writes a five-row table to disk, with an int a and a text name, then opens it again with a
  // selector after its name.
  Handle h = OpenTable(path, iraf::kNewFile, 0);
  std::vector<Column*> cols =
      DefineColumns(TableOf(h), {{"a", "", "", kInt, 1}, {"name", "", "", -8, 1}});
  CreateTable(TableOf(h));
  const char* names[] = {"x", "y", "z", "y", "x"};
  for (int row = 1; row <= 5; ++row) {
    PutElement(TableOf(h), *cols[0], row, ElementValue{std::int32_t(row * 10)});
    PutElement(TableOf(h), *cols[1], row, ElementValue{std::string(names[row - 1])});
  }
  CloseTable(h);

  // The "[r:...]" suffix selects rows: name = y holds on rows 2 and 4, and a ≥ 30 leaves row 4, so
  // the opened table has one row whose a is 40.
  Handle s = OpenTable(path + "[r:name = y; a = 30:]", iraf::kReadOnly, 0);
  Table& t = TableOf(s);
  EXPECT_EQ(GetParameter(t, kRows), 1);
  EXPECT_EQ(GetElementAs<std::int32_t>(t, *FindColumn(t, "a"), 1), 40);
  CloseTable(s);

  // "z" after the comma is not a condition, so opening fails with the selector's syntax error.
  ExpectTableError([&] { OpenTable(path + "[r:name = y, z]", iraf::kReadOnly, 0); },
                   kErrBadArgument,
                   "Error in table row selector, syntax error. Last read: name = y, z\n");
}

// Binary tables of either order, over more rows than a selection reads at
// once: each selection equals the one-row test of every row.
class RowSelectorBlocks : public testing::ScratchTest, public ::testing::WithParamInterface<int> {
 protected:
  static constexpr int kRows = 40000;
  Handle MakeTable() {
    Handle h = OpenTable(Path("blocks.tab"), iraf::kNewFile, 0);
    Table& table = TableOf(h);
    SetParameter(table, 5, GetParam());
    std::vector<Column*> c = DefineColumns(table, {{"n", "", "", kInt, 1},
                                                   {"x", "", "%5", kDouble, 1},
                                                   {"s", "", "", kShort, 1},
                                                   {"name", "", "", -8, 1}});
    CreateTable(table);
    std::vector<std::int32_t> n(kRows);
    std::vector<double> x(kRows);
    std::vector<std::int16_t> s(kRows);
    std::vector<std::string> name(kRows);
    for (int i = 0; i < kRows; ++i) {
      // Every seventh n is undefined, x repeats every 1000 rows, and one name in five has blanks
      // to squeeze.
      n[i] = i % 7 == 3 ? kUndefInt : i;
      x[i] = (i % 1000) * 0.5;
      s[i] = static_cast<std::int16_t>(i % 11);
      name[i] = i % 5 == 0 ? " a  " + std::to_string(i % 3) : "b" + std::to_string(i % 3);
    }
    PutColumnValues<std::int32_t>(table, *c[0], 1, kRows, n);
    PutColumnValues<double>(table, *c[1], 1, kRows, x);
    PutColumnValues<std::int16_t>(table, *c[2], 1, kRows, s);
    PutColumnValues<std::string>(table, *c[3], 1, kRows, name);
    return h;
  }
};

TEST_P(RowSelectorBlocks, SelectionsAgreeWithOneRowTests) {
  Handle h = MakeTable();
  Table& table = TableOf(h);
  const char* selectors[] = {
      "x = 100:300",
      "n = %5, s = :4",
      "!(!n = 7, !x = 25:50)",
      "n = 20001:, x = :299.99",
      "name = 'a 1'",
      "name = 'a 0':'b0', row = 16000:17000",
      "x = '     250.'",  // the number as text, by its column's print format
      "row = 100:30000, n = 200:300, s = (1, 4)",
      "!(row = 5:39000), s = 0",
  };
  for (const char* text : selectors) {
    int count = 0;
    std::shared_ptr<RowSet> selected = SelectRows(table, text, count);
    std::unique_ptr<CompiledRowSelector> selector = CompileRowSelector(table, text);
    int zero = 0;
    std::unique_ptr<RowSet> expected = RowSet::Create(zero, zero);
    // The expected set comes from EvaluateRow on each row in turn, apart from the block reads
    // SelectRows does.
    for (int row = 1; row <= kRows; ++row) {
      if (EvaluateRow(table, row, *selector)) expected->Add(row);
    }
    // Every selector must select something, so agreement on an empty set cannot pass unnoticed.
    EXPECT_GT(expected->Count(), 0) << text;
    EXPECT_EQ(count, expected->Count()) << text;
    EXPECT_EQ(selected->Show(100000), expected->Show(100000)) << text;
  }
  CloseTable(h);
}

TEST_P(RowSelectorBlocks, ShortFileFailsAsTheElementGetDoes) {
  Handle h = MakeTable();
  const std::string name = TableOf(h).name;
  const long cut = 2L * ElementOffset(TableOf(h), *FindColumn(TableOf(h), "n"), kRows - 2, 1);
  CloseTable(h);
  // Cut short while it is open (a file that already is at open is refused
  // there), and opened again through a file option.
  Handle t = OpenTable(name, iraf::kReadOnly, 0);
  // The file is shortened while the table stays open, so the short file is met only when elements
  // are read, and the selection must fail with the element get's own end-of-file error.
  std::filesystem::resize_file(name, cut);
  SetTableFileOption(TableOf(t), iraf::kOptionBufSize, 4096);
  int count = 0;
  ExpectTableError([&] { SelectRows(TableOf(t), "n = 1:", count); }, kErrBadArgument,
                   "tbegpi:  unexpected end of file");
  CloseTable(t);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, RowSelectorBlocks,
                         ::testing::Values(kRowOrdered, kColumnOrdered),
                         [](const auto& info) {
                           // Names the two instances after the order each one tests.
                           return info.param == kRowOrdered ? "RowOrdered" : "ColumnOrdered";
                         });

}  // namespace
}  // namespace tables
