// A simple table's first line taken for a line of column names where it
// plainly is one (files other programs write), and nowhere else: files that
// open as data keep doing so, and the library's own tables reopen as
// written.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "text_table_support.h"
#include "text_words.h"

namespace tables::text::testing {
namespace {

class TextNamesLine : public TextTableTest {
 protected:
  // The table in one line: each column's name and type (i, d or t), then
  // each row's cells ("" for an undefined one), e.g.
  // "name:t x:i | Barnard's 1 | Vega 2".
  static std::string Described(Table& t) {
    std::string out;
    for (int k = 1; k <= t.ncols; ++k) {
      const Column& c = Col(t, k);
      out += (k > 1 ? " " : "") + c.name + ":" + (c.type == kInt ? "i" : c.type == kDouble ? "d" : "t");
    }
    for (int row = 1; row <= t.nrows; ++row) {
      out += " |";
      for (int k = 1; k <= t.ncols; ++k) {
        Column& c = Col(t, k);
        std::string cell;
        if (c.type < 0) {
          cell = GetElementAs<std::string>(t, c, row);
        } else if (GetElementAs<double>(t, c, row) != kUndefDouble) {
          char digits[40];
          std::snprintf(digits, sizeof digits, "%.17g", GetElementAs<double>(t, c, row));
          cell = digits;
        }
        out += " " + cell;
      }
    }
    return out;
  }
};

// What astropy's text writers write of a table of star names (apostrophes,
// double quotes), whole and floating numbers and texts; each opens with
// the names, types and values meant.
const struct {
  const char* writer;
  const char* content;
  const char* want;
} kAstropyFiles[] = {
    {"basic",
     "name x \"y y\" it's\n"
     "Barnard's 1 1.5 \"a b\"\n"
     "\"say \"\"hi\"\"\" 2 -0.0 c\n",
     "name:t x:i y y:d it's:t | Barnard's 1 1.5 a b | say \"hi\" 2 -0 c"},
    {"basic, a double quote in a name",
     "\"na\"\"me\" \"y y\"\nBarnard's 1.5\n", "na\"me:t y y:d | Barnard's 1.5"},
    {"ecsv",
     "# %ECSV 1.0\n"
     "# ---\n"
     "# datatype:\n"
     "# - {name: name, datatype: string}\n"
     "# - {name: x, datatype: int64}\n"
     "# - {name: y, datatype: float64}\n"
     "# - {name: it's, datatype: string}\n"
     "# schema: astropy-2.0\n"
     "name x y it's\n"
     "Barnard's 1 1.5 ab\n"
     "\"O\"\"Neil\" 2 -0.0 12\n",
     "name:t x:i y:d it's:t | Barnard's 1 1.5 ab | O\"Neil 2 -0 12"},
    {"rdb",
     "name\tx\ty\tit's\n"
     "S\tN\tN\tS\n"
     "Barnard's\t1\t1.5\tab\n"
     "\"O\"\"Neil\"\t2\t-0.0\t12\n",
     "name:t x:i y:d it's:t | Barnard's 1 1.5 ab | O\"Neil 2 -0 12"},
    {"tab",
     "name\tx\ty\tit's\n"
     "Barnard's\t1\t1.5\tab\n"
     "\"O\"\"Neil\"\t2\t-0.0\t12\n",
     "name:t x:i y:d it's:t | Barnard's 1 1.5 ab | O\"Neil 2 -0 12"},
    {"commented_header",
     "# name x \"y y\" it's\n"
     "Barnard's 1 1.5 \"a b\"\n"
     "\"say \"\"hi\"\"\" 2 -0.0 c\n",
     "c1:t c2:i c3:d c4:t | Barnard's 1 1.5 a b | say \"hi\" 2 -0 c"},
    {"no_header",
     "Barnard's 1 1.5 \"a b\"\n"
     "\"say \"\"hi\"\"\" 2 -0.0 c\n",
     "c1:t c2:i c3:d c4:t | Barnard's 1 1.5 a b | say \"hi\" 2 -0 c"},
};

// Written back (with column definitions), each reopens the same.
TEST_F(TextNamesLine, AstropyFilesOpenWithTheNamesTypesAndValuesMeant) {
  for (const auto& file : kAstropyFiles) {
    const std::string name = std::string(file.writer) + ".txt";
    WriteText(name, file.content);
    Table& t = Open(name, iraf::kReadWrite);
    EXPECT_EQ(Described(t), file.want) << file.writer;
    Put<std::string>(t, 1, 1, Get<std::string>(t, 1, 1));  // changed, so written back
    Close(t);
    Table& back = Open(name);
    EXPECT_EQ(Described(back), file.want) << file.writer << "\n" << ReadText(name);
    Close(back);
  }
}

// The files above are what astropy writes: where python3 with astropy is
// at hand, it writes them again here, and each must be the same text.
TEST_F(TextNamesLine, AstropyWritesTheseFilesToday) {
  std::string python;
  for (const char* candidate : {"/usr/bin/python3", "python3"}) {
    const std::string probe = std::string(candidate) + " -c 'import astropy' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) {
      python = candidate;
      break;
    }
  }
  if (python.empty()) GTEST_SKIP() << "no python3 with astropy";
  WriteText("write.py",
            "import sys\n"
            "from astropy.table import Table\n"
            "t = Table({'name': [\"Barnard's\", 'say \"hi\"'], 'x': [1, 2],\n"
            "           'y y': [1.5, -0.0], \"it's\": ['a b', 'c']})\n"
            "u = Table({'name': [\"Barnard's\", 'O\"Neil'], 'x': [1, 2],\n"
            "           'y': [1.5, -0.0], \"it's\": ['ab', '12']})\n"
            "v = Table({'na\"me': [\"Barnard's\"], 'y y': [1.5]})\n"
            "for writer, table in [('basic', t), ('ecsv', u), ('rdb', u), ('tab', u),\n"
            "                      ('commented_header', t), ('no_header', t),\n"
            "                      ('basic, a double quote in a name', v)]:\n"
            "    table.write(sys.argv[1] + '/' + writer + '.txt', format='ascii.' + writer.split(',')[0])\n");
  const std::string directory = std::filesystem::path(Path("write.py")).parent_path().string();
  ASSERT_EQ(std::system((python + " " + Path("write.py") + " " + directory).c_str()), 0);
  for (const auto& file : kAstropyFiles) {
    const std::string name = std::string(file.writer) + ".txt";
    EXPECT_EQ(ReadText(name), file.content) << name;
  }
}

// The rule changes nothing that is not plainly a line of names: a first
// line with a number, a first line alone, texts above texts in every
// column, names a column may not have, a line of different length, or
// "N" and "S" values, all stay data as before.
TEST_F(TextNamesLine, OnlyAPlainLineOfNamesIsTakenForOne) {
  const struct {
    const char* content;
    const char* want;
  } cases[] = {
      // Names: one row below, a column of numbers under a text.
      {"a b\n1 2\n", "a:i b:i | 1 2"},
      {"star mag\nVega 0.03\n\"Barnard's\" 9.5\n", "star:t mag:d | Vega 0.029999999999999999 | Barnard's 9.5"},
      {"a b\nx 1\nINDEF 2\n", "a:t b:i | x 1 | INDEF 2"},
      // All texts: every column has a text below its first line.
      {"a b\nx p\ny q\n", "c1:t c2:t | a b | x p | y q"},
      {"a b\nx 1\ny z\n", "c1:t c2:t | a b | x 1 | y z"},
      {"a b\n1.0 x\n0012 y\n", "a:d b:t | 1 x | 12 y"},
      // One line, a number on line 1, not names, lengths that differ.
      {"a b\n", "c1:t c2:t | a b"},
      {"a 1\nb 2\n", "c1:t c2:i | a 1 | b 2"},
      {"a A\n1 2\n", "c1:t c2:t | a A | 1 2"},
      {"a \"7\"\n1 2\n", "c1:t c2:t | a 7 | 1 2"},
      {"a b c\n1 2\n", "c1:t c2:t c3:t | a b c | 1 2 "},
      {"a b\n1 ,\n", "c1:t c2:t | a b | 1 "},
      // Not rdb: values "N" and "S" under a name that is one too.
      {"N\nS\nN\n", "c1:t | N | S | N"},
      // rdb without rows: the columns named and typed.
      {"name\tv\nS\tN\n", "name:t v:t"},
      // An ECSV file: its first data line is names whatever follows,
      // types as its header declares; without rows too. A delimiter the
      // table does not split at leaves the file as data.
      {"# %ECSV 1.0\n# datatype:\n# - {name: a, datatype: string}\n"
       "# - name: b\n#   unit: m\n#   datatype: float32\na b\n1 2\n3 4\n",
       "a:t b:d | 1 2 | 3 4"},
      {"# %ECSV 1.0\n# datatype:\n# - {name: a, datatype: int64}\n# - {name: b, datatype: float64}\n"
       "a b\n", "a:i b:d"},
      // Masked values, written "", in columns declared numbers.
      {"# %ECSV 1.0\n# datatype:\n# - {name: a, datatype: int64}\n# - {name: b, datatype: float64}\n"
       "# - {name: c, datatype: int64}\na b c\n1 \"\" x\n\"\" 2.5 \"\"\n",
       "a:i b:d c:t | 1  x |  2.5 "},
      {"# %ECSV 1.0\n# datatype:\n# - {name: a, datatype: string}\n# - {name: b, datatype: bool}\n"
       "a b\nx True\n", "a:t b:t | x True"},
      {"# %ECSV 1.0\n# datatype:\n# - {name: 1.5, datatype: int64}\n# - {name: INDEF, datatype: string}\n"
       "1.5 INDEF\n1 2\n", "1.5:i INDEF:t | 1 2"},
      {"# %ECSV 1.0\n# datatype:\n# - {name: a, datatype: int64}\n# delimiter: ','\na,b\n1,2\n",
       "c1:t | a,b | 1,2"},
  };
  for (const auto& c : cases) {
    Table& t = OpenContent(c.content);
    EXPECT_EQ(Described(t), c.want) << c.content;
    Close(t);
  }
  // A second line longer than the first is refused as before, on its line.
  EXPECT_EQ(ErrorOf([&] { OpenContent("a b\n1 2 3\n"); }),
            Path("t.txt") + ", line 2: column 3 found that was not defined in first row");
}

// The library's own simple tables reopen as written where their first row
// would read as names: they are written with column definitions.
TEST_F(TextNamesLine, TheLibrarysOwnTablesReopenAsWritten) {
  const struct {
    std::vector<std::vector<std::string>> columns;
    std::string comment;
  } cases[] = {
      {{{"abc", "1", "2"}}, ""},
      {{{"abc", "1", "2"}, {"x", "y", "z"}}, ""},
      {{{"name", "S", "a"}, {"v", "N", "b"}}, ""},
      {{{"a", "b"}, {"c", "d"}}, "# %ECSV 1.0\n"},
  };
  for (const auto& c : cases) {
    std::vector<ColumnSpec> specs;
    for (std::size_t k = 0; k < c.columns.size(); ++k) {
      specs.push_back(ColumnSpec{"c" + std::to_string(k + 1), "", "", -8, 1});
    }
    Table& made = Create("own.txt", specs);
    if (!c.comment.empty()) AppendComment(made, c.comment);
    for (std::size_t k = 0; k < c.columns.size(); ++k) {
      for (std::size_t row = 0; row < c.columns[k].size(); ++row) {
        Put<std::string>(made, static_cast<int>(k + 1), static_cast<int>(row + 1), c.columns[k][row]);
      }
    }
    const std::string before = Described(made);
    Close(made);
    Table& back = Open("own.txt");
    EXPECT_EQ(Described(back), before) << ReadText("own.txt");
    Close(back);
    std::filesystem::remove(Path("own.txt"));
  }
}

}  // namespace
}  // namespace tables::text::testing
