/*
 * Tests header parameters: reading, adding, replacing and commenting them, and the errors each
 * refusal posts. MakeTable writes a small row-ordered table byte by byte. Most tests then open it,
 * change parameters through the core calls, close it, and compare each raw 80-byte parameter
 * record in the file with a zero-padded golden string. Text tables are tested through
 * KeywordLineStore, a ForwardingFormat put in place with ScopedFormatOverride that keeps keyword
 * lines in memory. The last test drives the same operations through the program entry points and
 * reads the posted error with xerpsh_ and xerpoi_.
 */
#include "header_parameters.h"

#include "columns.h"
#include "element_access.h"
#include "formats.h"
#include "forwarding_format.h"
#include "iraf_adapter.h"
#include "lifecycle.h"
#include "table_fixtures.h"
#include "tables.h"

namespace tables {
namespace {

using testing::Bytes;
using testing::ExpectTableError;

// The value starts as T's default, so the alternative it holds is the type being asked for;
// ValuesReadBack relies on this to read one stored parameter as several types.
template <class T>
T Get(Table& table, const std::string& keyword) {
  ElementValue value{T{}};
  GetHeaderParameter(table, keyword, value);
  return std::get<T>(value);
}

class HeaderParameters : public testing::ScratchTest {
 protected:
  // A row-ordered table with room for `maxpar` parameters, one int column
  // and two rows.
  std::string MakeTable(const std::string& name, int maxpar,
                        const std::vector<std::string>& records = {}) {
    testing::HeadSpec h;
    h.npar = static_cast<int>(records.size());
    h.maxpar = maxpar;
    // The eight data bytes appended below hold the int column n for the two rows, big-endian, as 7
    // and 9; AllocationGrowsByFive reads row 2 back as 9 after the parameter space has grown.
    h.nrows = 2;
    h.allrows = 2;
    h.ncols = 1;
    h.maxcols = 2;
    h.rowlen = 2;
    h.allrowlen = 2;
    h.parameters = records;
    h.columns = {{1, 0, 2, kInt, "n", "", "11d"}};
    Bytes bytes = testing::BuildHead(h);
    for (std::uint8_t b : {0, 0, 0, 7, 0, 0, 0, 9}) bytes.push_back(b);
    std::string path = Path(name);
    testing::WriteFile(path, bytes);
    return path;
  }

  // Record n as the file holds it: 80 bytes from byte 48 + 80 (n - 1).
  static Bytes RecordBytes(const std::string& path, int n) {
    Bytes bytes = testing::ReadFile(path);
    // For n = 3 the record starts at byte 48 + 160 = 208.
    auto at = bytes.begin() + 48 + 80 * (n - 1);
    return Bytes(at, at + 80);
  }
  // The record is padded with zero bytes to 80, so a match also proves the unused tail of the
  // record is zeroed; a record of exactly 80 characters leaves no zero at all.
  static Bytes Golden(const std::string& record) {
    Bytes b(80, 0);
    std::copy(record.begin(), record.end(), b.begin());
    return b;
  }
};

TEST_F(HeaderParameters, RecordsInTheFile) {
  std::string path = MakeTable("t.tab", 8);
  Handle h = OpenTable(path, iraf::kReadWrite, 0);
  Table& t = TableOf(h);
  AddHeaderParameter(t, "exptime", ElementValue{1.5});
  AddHeaderParameter(t, "site", ElementValue{std::string("north")});
  AddHeaderParameter(t, "flag", ElementValue{true});
  AddHeaderParameter(t, "count", ElementValue{std::int32_t{42}});
  AddHeaderParameter(t, "gain", ElementValue{2.5f});
  AddHeaderParameter(t, "big", ElementValue{100.0});
  AddHeaderParameter(t, "tiny", ElementValue{1e-5});
  AddHeaderParameter(t, "none", ElementValue{kUndefDouble});
  // Eight parameters fill maxpar 8 exactly, so none of these adds needs more room.
  EXPECT_EQ(t.npar, 8);
  EXPECT_TRUE(t.modified);
  CloseTable(h);

  // Each record is the upper-cased keyword padded to 8 characters, a type letter, then the value:
  // text quoted, true as b1, float as r, and the undefined double as INDEF.
  const char* expected[] = {
      "EXPTIME d1.5", "SITE    t'north'", "FLAG    b1", "COUNT   i42", "GAIN    r2.5",
      "BIG     d100.",  // IRAF's own number formatting
      "TINY    d1.000000000000000E-5", "NONE    dINDEF",
  };
  for (int n = 1; n <= 8; ++n) {
    EXPECT_EQ(RecordBytes(path, n), Golden(expected[n - 1])) << n;
  }
  Bytes size = testing::ReadFile(path);
  EXPECT_EQ(size[3], 8);  // parameters in use, first int of the size record
  EXPECT_EQ(size[7], 8);
}

TEST_F(HeaderParameters, ValuesReadBack) {
  std::string path = MakeTable("t.tab", 20,
                               {"EXPTIME d1.5", "HALF    d2.5", "NHALF   d-2.5", "HUGE    d3e9",
                                "WORD    t'abc'", "YES     t'yes'", "Y       tY", "TRUE    t'TRUE'",
                                "MAYBE   t'maybe'", "TWO     i2", "FLAG    b1", "NEG     i-1"});
  Handle h = OpenTable(path, iraf::kReadOnly, 0);
  Table& t = TableOf(h);
  EXPECT_EQ(Get<double>(t, "exptime"), 1.5);
  // 2.5 and -2.5 give 3 and -3, so halves round away from zero.
  EXPECT_EQ(Get<std::int32_t>(t, "half"), 3);
  EXPECT_EQ(Get<std::int32_t>(t, "nhalf"), -3);
  EXPECT_EQ(Get<std::int32_t>(t, "huge"), kUndefInt);  // beyond 32 bits
  EXPECT_TRUE(Get<bool>(t, "huge"));  // a number is true when it rounds to anything but 0
  EXPECT_EQ(Get<std::int32_t>(t, "word"), kUndefInt);
  EXPECT_EQ(Get<double>(t, "word"), kUndefDouble);
  EXPECT_EQ(Get<float>(t, "word"), kUndefReal);
  EXPECT_EQ(Get<std::string>(t, "word"), "abc");
  // Texts yes, Y and TRUE count as true in any case, quoted or not, and so do the numbers 1, 2, -1
  // and 2.5.
  for (const char* yes : {"yes", "y", "true", "flag", "two", "neg", "half"}) {
    EXPECT_TRUE(Get<bool>(t, yes)) << yes;
  }
  // A text that is not a yes word reads as false instead of raising an error.
  for (const char* no : {"maybe", "word"}) EXPECT_FALSE(Get<bool>(t, no)) << no;
  EXPECT_EQ(Get<std::int32_t>(t, "flag"), 1);
  EXPECT_EQ(Get<std::string>(t, "flag"), "1");

  // The message names the routine for the requested type (tbhgtd, tbhgtt, tbhgtb) and keeps the
  // keyword as the caller spelled it, so "Missing" stays capitalised.
  ExpectTableError([&] { Get<double>(t, "missing"); }, kErrParamNotFound,
                   "tbhgtd:  table header parameter `missing' not found");
  ExpectTableError([&] { Get<std::string>(t, "Missing"); }, kErrParamNotFound,
                   "tbhgtt:  table header parameter `Missing' not found");
  ExpectTableError([&] { Get<bool>(t, "x"); }, kErrParamNotFound,
                   "tbhgtb:  table header parameter `x' not found");

  header::Parameter p = HeaderParameterNumber(t, 5);
  EXPECT_EQ(p.keyword, "WORD");
  EXPECT_EQ(p.type, kOldCharacter);
  EXPECT_EQ(p.value, "abc");
  // 0, 13 (one past the twelve records) and 99 give an empty parameter, not an error.
  for (int n : {0, 13, 99}) {
    p = HeaderParameterNumber(t, n);
    EXPECT_EQ(p.keyword, "");
    EXPECT_EQ(p.type, 0);
    EXPECT_EQ(p.value, "");
  }
  CloseTable(h);
}

TEST_F(HeaderParameters, CommentsFollowTheValue) {
  std::string path = MakeTable("t.tab", 4);
  Handle h = OpenTable(path, iraf::kReadWrite, 0);
  Table& t = TableOf(h);
  AddHeaderParameter(t, "exptime", ElementValue{1.5});
  PutHeaderComment(t, "exptime", "seconds");
  // Adding a keyword that already exists, in any case, replaces its value in place and keeps its
  // comment, so npar stays 1.
  AddHeaderParameter(t, "EXPTIME", ElementValue{2.5});
  EXPECT_EQ(HeaderComment(t, "exptime"), "seconds");
  EXPECT_EQ(HeaderParameterNumber(t, 1).value, "2.5");
  EXPECT_EQ(t.npar, 1);

  // Repeated history keywords and a blank keyword append new records instead of replacing, and a
  // comment put on history is dropped.
  AddHeaderParameter(t, "history", ElementValue{std::string("first")});
  AddHeaderParameter(t, "HISTORY", ElementValue{std::string("second")});
  AddHeaderParameter(t, "", ElementValue{std::string("blank")});
  PutHeaderComment(t, "history", "ignored");
  EXPECT_EQ(HeaderComment(t, "history"), "");
  EXPECT_EQ(t.npar, 4);

  ExpectTableError([&] { HeaderComment(t, "nope"); }, kErrBadArgument,
                   "tbhgcm:  keyword `nope' not found in table `" + path + "'");
  ExpectTableError([&] { PutHeaderComment(t, "nope", "x"); }, kErrBadArgument,
                   "tbhpcm:  keyword `nope' not found in table `" + path + "'");
  PutHeaderComment(t, "nope", "");  // an empty comment does nothing
  CloseTable(h);

  // A comment follows the value after one space, inside the same 80 bytes.
  EXPECT_EQ(RecordBytes(path, 1), Golden("EXPTIME d2.5 seconds"));
  EXPECT_EQ(RecordBytes(path, 2), Golden("HISTORY tfirst"));
  EXPECT_EQ(RecordBytes(path, 3), Golden("HISTORY tsecond"));
  EXPECT_EQ(RecordBytes(path, 4), Golden("        tblank"));
}

TEST_F(HeaderParameters, LongKeywordsAndTexts) {
  std::string path = MakeTable("t.tab", 4);
  Handle h = OpenTable(path, iraf::kReadWrite, 0);
  Table& t = TableOf(h);
  // Keywords are cut to 8 characters on store and on lookup, so OBSERVAT and observations both
  // find observatory.
  AddHeaderParameter(t, "observatory", ElementValue{std::string("x")});
  EXPECT_EQ(Get<std::string>(t, "OBSERVAT"), "x");
  EXPECT_EQ(Get<std::string>(t, "observations"), "x");
  // A text the record cannot hold is refused, never cut; 71 characters fit.
  const std::string hundred(100, 'q');
  ExpectTableError([&] { AddHeaderParameter(t, "long", ElementValue{hundred}); }, kErrBadArgument,
                   "header parameter `long' of table " + path +
                       ": its value of 100 characters is longer than the 71 a binary table's "
                       "parameter holds");
  // A refused add leaves npar unchanged.
  EXPECT_EQ(t.npar, 1);
  AddHeaderParameter(t, "long", ElementValue{hundred.substr(0, 71)});
  EXPECT_EQ(Get<std::string>(t, "long"), hundred.substr(0, 71));
  AddHeaderParameter(t, "s70", ElementValue{std::string(70, 'a')});
  AddHeaderParameter(t, "s69", ElementValue{std::string(69, 'b')});
  CloseTable(h);
  EXPECT_EQ(RecordBytes(path, 1), Golden("OBSERVATt'x'"));
  Bytes full = Golden("LONG    t" + hundred.substr(0, 71));
  EXPECT_EQ(RecordBytes(path, 2), full);  // exactly 80 characters, no terminator
  // 8 keyword characters, the type letter and 70 characters make 79, and the two quotes would not
  // fit, so the text is stored bare; 69 characters plus quotes make exactly 80.
  EXPECT_EQ(RecordBytes(path, 3), Golden("S70     t" + std::string(70, 'a')));
  EXPECT_EQ(RecordBytes(path, 4), Golden("S69     t'" + std::string(69, 'b') + "'"));
}

TEST_F(HeaderParameters, Refusals) {
  std::string path = MakeTable("t.tab", 3, {"EXPTIME d1.5"});
  Handle h = OpenTable(path, iraf::kReadWrite, 0);
  Table& t = TableOf(h);
  ExpectTableError([&] { AddHeaderParameter(t, "history", ElementValue{1.0}); },
                   kErrCommentNumber, "tbhadd:  can't put numeric parameter as comment or history");
  ExpectTableError([&] { AddHeaderParameter(t, "comment", ElementValue{true}); },
                   kErrCommentNumber, "tbhadb:  can't put Boolean parameter as comment or history");
  // A blank keyword counts as comment or history too.
  ExpectTableError([&] { ReplaceHeaderParameter(t, " ", ElementValue{std::int32_t{1}}); },
                   kErrCommentNumber, "tbhpti:  may not put numeric parameter as comment or history");
  ExpectTableError([&] { ReplaceHeaderParameter(t, "COMMENT", ElementValue{std::string("c")}); },
                   kErrCommentPut, "use tbhadt, not tbhptt, to add new comment or history");
  ExpectTableError([&] { ReplaceHeaderParameter(t, "gain", ElementValue{1.0f}); },
                   kErrParamNotFound, "tbhptr:  `gain' not found; use tbhadr to add new parameter");
  ExpectTableError([&] { ReplaceHeaderParameter(t, "site", ElementValue{std::string("s")}); },
                   kErrParamNotFound, "tbhptt:  `site' not found; use tbhadt to add new parameter");
  // Messages naming the caller's keyword hold at most 1023 characters.
  const std::string huge(1100, 'k');
  // "tbhptd:  `" is 10 characters, so the cut message keeps 1013 of the keyword's characters.
  const std::string cut_message = ("tbhptd:  `" + huge).substr(0, 1023);
  ExpectTableError([&] { ReplaceHeaderParameter(t, huge, ElementValue{1.0}); },
                   kErrParamNotFound, cut_message);
  // Both 4, beyond maxpar 3, and 0 are refused.
  ExpectTableError([&] { PutHeaderParameterNumber(t, 4, "X", kInt, "1"); }, kErrBadArgument,
                   "tbhpnp:  parnum out of range");
  ExpectTableError([&] { PutHeaderParameterNumber(t, 0, "X", kInt, "1"); }, kErrBadArgument,
                   "tbhpnp:  parnum out of range");
  // Replacing changes the stored type from double to int and adds no record.
  ReplaceHeaderParameter(t, "exptime", ElementValue{std::int32_t{3}});
  EXPECT_EQ(HeaderParameterNumber(t, 1).type, kInt);
  EXPECT_EQ(t.npar, 1);
  CloseTable(h);

  h = OpenTable(path, iraf::kReadOnly, 0);
  ExpectTableError([&] { AddHeaderParameter(TableOf(h), "x", ElementValue{1.0}); }, kErrReadOnly,
                   "can't write to table; it's readonly");
  ExpectTableError([&] { ReplaceHeaderParameter(TableOf(h), "exptime", ElementValue{1.0}); },
                   kErrReadOnly, "can't write to table; it's readonly");
  CloseTable(h);
}

TEST_F(HeaderParameters, AllocationGrowsByFive) {
  std::string path = MakeTable("t.tab", 2, {"A       i1", "B       i2"});
  Handle h = OpenTable(path, iraf::kReadWrite, 0);
  Table& t = TableOf(h);
  // The table holds 2 parameters in room for 2, so adding a third grows the room by five to 7; the
  // column data must still read back after the move.
  AddHeaderParameter(t, "c", ElementValue{std::int32_t{3}});
  EXPECT_EQ(t.npar, 3);
  EXPECT_EQ(t.maxpar, 7);
  EXPECT_EQ(Get<std::int32_t>(t, "a"), 1);
  EXPECT_EQ(Get<std::int32_t>(t, "c"), 3);
  EXPECT_EQ(GetElementAs<std::int32_t>(t, *FindColumn(t, "n"), 2), 9);
  CloseTable(h);
  h = OpenTable(path, iraf::kReadOnly, 0);
  // The grown room is written to the file and read back on reopening.
  EXPECT_EQ(TableOf(h).maxpar, 7);
  EXPECT_EQ(Get<std::int32_t>(TableOf(h), "b"), 2);
  EXPECT_EQ(Get<std::int32_t>(TableOf(h), "c"), 3);
  CloseTable(h);
}

TEST_F(HeaderParameters, CopyAll) {
  std::string in_path = MakeTable("in.tab", 5,
                                  {"EXPTIME d1.5 seconds", "HISTORY tstep one", "SITE    t'north'"});
  std::string empty_path = MakeTable("empty.tab", 2);
  std::string full_path = MakeTable("full.tab", 2, {"OBJECT  t'm31'", "EXPTIME d9."});
  Handle in = OpenTable(in_path, iraf::kReadOnly, 0);
  Handle empty = OpenTable(empty_path, iraf::kReadWrite, 0);
  Handle full = OpenTable(full_path, iraf::kReadWrite, 0);
  CopyHeaderParameters(TableOf(in), TableOf(empty));
  // Copied parameters are appended after the existing ones, except that EXPTIME in full.tab is
  // replaced in its own record with the copied value and comment; full.tab's 2 becomes 4 and grows
  // past its maxpar of 2.
  CopyHeaderParameters(TableOf(in), TableOf(full));
  EXPECT_EQ(TableOf(empty).npar, 3);
  EXPECT_EQ(TableOf(full).npar, 4);
  ExpectTableError([&] { CopyHeaderParameters(TableOf(full), TableOf(in)); }, kErrReadOnly,
                   "tbhcal:  can't write to table; it's readonly");
  CloseTable(in);
  CloseTable(empty);
  CloseTable(full);

  EXPECT_EQ(RecordBytes(empty_path, 1), Golden("EXPTIME d1.5 seconds"));
  EXPECT_EQ(RecordBytes(empty_path, 2), Golden("HISTORY tstep one"));
  EXPECT_EQ(RecordBytes(empty_path, 3), Golden("SITE    t'north'"));
  EXPECT_EQ(RecordBytes(full_path, 1), Golden("OBJECT  t'm31'"));
  EXPECT_EQ(RecordBytes(full_path, 2), Golden("EXPTIME d1.5 seconds"));
  EXPECT_EQ(RecordBytes(full_path, 3), Golden("HISTORY tstep one"));
  EXPECT_EQ(RecordBytes(full_path, 4), Golden("SITE    t'north'"));

  // Never opened, so the copy is refused before any parameter is read.
  Table prepared;
  prepared.type = kRowOrdered;
  ExpectTableError([&] { CopyHeaderParameters(prepared, prepared); }, kErrBadArgument,
                   "tbhcal:  output table is not open yet");
}

// Text tables keep keyword lines; a stand-in for their store appends and
// replaces lines as the real one does.
class KeywordLineStore : public ForwardingFormat {
 public:
  KeywordLineStore() : ForwardingFormat("test text tables", kTextTable) {}
  void StoreKeywordLine(Table& table, int n, const std::string& line) override {
    // As the real store does, n of 0 or npar + 1 appends a line and any other n replaces line n,
    // with npar kept equal to the number of lines; .at throws on an n outside them.
    if (n == 0 || n == table.npar + 1) {
      table.keyword_lines.push_back(line);
      table.npar = static_cast<int>(table.keyword_lines.size());
    } else {
      table.keyword_lines.at(n - 1) = line;
    }
  }
  TableCells& Cells() override { return TextFormat().Cells(); }
};

TEST(TextTableHeader, KeywordLines) {
  KeywordLineStore store;
  ScopedFormatOverride text(kTextTable, store);
  Table t;
  t.type = kTextTable;
  t.open = true;
  t.maxpar = 100;
  AddHeaderParameter(t, "exptime", ElementValue{1.5});
  // A new line keeps the caller's spelling and some trailing padding, while a replaced line is
  // rebuilt with the keyword upper-cased and no padding.
  EXPECT_EQ(t.keyword_lines.at(0), "#k exptime = 1.5" + std::string(22, ' '));
  EXPECT_EQ(Get<double>(t, "EXPTIME"), 1.5);
  AddHeaderParameter(t, "exptime", ElementValue{2.5});
  EXPECT_EQ(t.keyword_lines.at(0), "#k EXPTIME  = 2.5");
  // ReadParameterRecord gives a text table's line in the binary record form.
  EXPECT_EQ(ReadParameterRecord(t, 1), "EXPTIME d2.5");

  AddHeaderParameter(t, "flag", ElementValue{true});
  EXPECT_EQ(t.keyword_lines.at(1), "#k flag = 1" + std::string(10, ' '));
  EXPECT_EQ(HeaderParameterNumber(t, 2).type, kInt);  // a boolean reads back as an int

  // Lines are pushed directly, with npar set by hand to match.
  t.keyword_lines.push_back("#k answer = yes");
  t.keyword_lines.push_back("#k lonely");
  t.npar = 4;
  EXPECT_TRUE(Get<bool>(t, "answer"));
  // A line with no "=" reads as an empty old-style text, and record 5, past npar, reads as empty.
  EXPECT_EQ(HeaderParameterNumber(t, 4).type, kOldCharacter);
  EXPECT_EQ(HeaderParameterNumber(t, 4).value, "");
  EXPECT_EQ(ReadParameterRecord(t, 5), "");

  PutHeaderComment(t, "exptime", "seconds");
  EXPECT_EQ(t.keyword_lines.at(0), "#k EXPTIME  = 2.5 seconds");
  EXPECT_EQ(HeaderComment(t, "exptime"), "seconds");
  EXPECT_TRUE(t.modified);
}

// The entry points post their errors and pass IRAF's 64-bit ints.
TEST_F(HeaderParameters, EntryPoints) {
  std::string path = MakeTable("t.tab", 4);
  std::vector<short> name = iraf::ToLib(path);
  long mode = iraf::kReadWrite, none = 0;
  long tp = tbtopn_(name.data(), &mode, &none);
  std::vector<short> key = iraf::ToLib("count"), hist = iraf::ToLib("history");
  long big = 1L << 40, three = 3;
  tbhadi_(&tp, key.data(), &three);
  EXPECT_EQ(tbhgti_(&tp, key.data()), 3);
  // 1 << 40 does not fit a 32-bit int, so it is stored as INDEF and reads back as kUndefInt.
  tbhpti_(&tp, key.data(), &big);
  EXPECT_EQ(tbhgti_(&tp, key.data()), kUndefInt);
  short keyword[9], value[81];
  long n = 1, type = 0;
  tbhgnp_(&tp, &n, keyword, &type, value);
  EXPECT_EQ(iraf::FromLib(keyword), "COUNT");
  EXPECT_EQ(type, kInt);
  EXPECT_EQ(iraf::FromLib(value), "INDEF");

  // xerpsh_ opens an error level so that the refused add below posts its error there; xerpoi_ then
  // returns 1 because an error was posted.
  xerpsh_();
  double d = 1.0;
  tbhadd_(&tp, hist.data(), &d);
  ASSERT_EQ(xerpoi_(), 1);
  const testing::PostedError posted = testing::LastPostedError();
  EXPECT_EQ(posted.code, kErrCommentNumber);
  EXPECT_EQ(posted.message, "tbhadd:  can't put numeric parameter as comment or history");
  tbtclo_(&tp);
}

}  // namespace
}  // namespace tables
