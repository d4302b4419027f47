// Table bindings over binary table files the tests create through them.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brask.h"

namespace {

namespace fs = std::filesystem;

const std::string kDir = "tables/";

class TableBindings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    c_irafinit(0, nullptr);
    fs::create_directories(kDir);
  }
  void SetUp() override { clear_braskerr(); }

  // A new table with three columns defined through the string arrays.
  brask_handle Create(const std::string &name, brask_handle columns[3]) {
    fs::remove(kDir + name);
    const brask_handle tp = c_tbtopn((kDir + name).c_str(), BRASK_TB_NEW_FILE, 0);
    EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    const std::string long_name(100, 'n');
    const char *names[] = {"target", "counts", long_name.c_str()};
    const char *units[] = {"", "electrons", "s"};
    const char *formats[] = {"%-20s", "%8d", "%12.4g"};
    const std::int64_t types[] = {-20, 4, 7};
    const std::int64_t lengths[] = {1, 1, 1};
    c_tbcdef(tp, columns, names, units, formats, types, lengths, 3);
    EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    c_tbtcre(tp);
    EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    return tp;
  }
};

TEST_F(TableBindings, ColumnDefinitionsRoundTripThroughStringArrays) {
  brask_handle columns[3] = {};
  const brask_handle tp = Create("defs.tab", columns);
  struct Expected {
    std::string name, units, format;
    std::int64_t type;
  };
  const Expected expected[] = {{"target", "", "%-20s", -20},
                               {"counts", "electrons", "%8d", 4},
                               {std::string(79, 'n'), "s", "%12.4g", 7}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(columns[i], 0);
    // Buffers of exactly the documented 80 bytes, guarded by a canary.
    struct {
      char name[80], units[80], format[80];
      char canary[8];
    } text{};
    std::fill(std::begin(text.canary), std::end(text.canary), '#');
    std::int64_t number = 0, type = 0, length = 0, width = 0;
    c_tbcinf(columns[i], &number, text.name, text.units, text.format, &type, &length, &width);
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    EXPECT_EQ(number, i + 1);
    EXPECT_EQ(text.name, expected[i].name);
    EXPECT_EQ(text.units, expected[i].units);
    EXPECT_EQ(text.format, expected[i].format);
    EXPECT_EQ(type, expected[i].type);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(std::string(text.canary, 8), "########");
  }

  // Lookup by an array of names and one by one; an unknown name gives 0 and
  // no error.
  const char *names[] = {"COUNTS", "nosuch", "target"};
  brask_handle found[3] = {-1, -1, -1};
  c_tbcfnd(tp, names, found, 3);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  EXPECT_EQ(found[0], columns[1]);
  EXPECT_EQ(found[1], 0);
  EXPECT_EQ(found[2], columns[0]);
  brask_handle one = -1;
  c_tbcfnd1(tp, "nosuch", &one);
  EXPECT_EQ(one, 0);
  EXPECT_EQ(c_iraferr(), 0);
  c_tbcfnd1(tp, "counts", &one);
  EXPECT_EQ(one, columns[1]);
  EXPECT_EQ(c_tbcnum(tp, 2), columns[1]);

  char item[32] = "";
  c_tbcigt(columns[1], 42, item, 4);  // units, cut to 4
  EXPECT_STREQ(item, "elec");
  EXPECT_EQ(c_tbcigi(columns[1], 44), 4);  // data type
  EXPECT_EQ(c_tbpsta(tp, 22), 3) << "columns";
  EXPECT_EQ(c_tbpsta(tp, BRASK_TB_NROWS), 0);

  c_tbtclo(tp);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
}

TEST_F(TableBindings, MissingTables) {
  const std::string missing = kDir + "missing.tab";
  c_tbtopn("ignored", 99, 0);  // leave an error behind: tbtacc must clear it
  EXPECT_EQ(c_tbtacc(missing.c_str()), 0);
  EXPECT_EQ(c_iraferr(), 0);
  c_tbtopn(missing.c_str(), BRASK_TB_READ_ONLY, 0);
  EXPECT_NE(c_iraferr(), 0);
  EXPECT_NE(std::string(c_iraferrmsg()), "");

  brask_handle columns[3] = {};
  c_tbtclo(Create("present.tab", columns));
  EXPECT_EQ(c_tbtacc((kDir + "present.tab").c_str()), 1);
  const brask_handle tp = c_tbtopn((kDir + "present").c_str(), BRASK_TB_READ_ONLY, 0);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  char name[256] = "";
  c_tbtnam(tp, name, 255);
  EXPECT_EQ(std::string(name), kDir + "present.tab");
  c_tbtclo(tp);
}

TEST_F(TableBindings, ParsingNamesCutsBothResults) {
  char file[8], ext[8];
  std::int64_t hdu = -5;
  c_tbparse("dir/table.fits[3]", file, ext, 7, &hdu);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  EXPECT_STREQ(file, "dir/tab");
  EXPECT_STREQ(ext, "[3]");
  EXPECT_EQ(hdu, 3);
}

}  // namespace
