// What a close does to a text table's file: a handle whose create was
// refused or never made leaves whatever file has its name as it was, and a
// table that nothing changed is not written back.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "text_table_support.h"

namespace tables::text::testing {
namespace {

class TextLifecycle : public TextTableTest {
 protected:
  struct Snapshot {
    std::string bytes;
    ino_t inode = 0;
    bool operator==(const Snapshot&) const = default;
  };

  Snapshot Take(const std::string& name) const {
    struct stat st {};
    EXPECT_EQ(::stat(Path(name).c_str(), &st), 0) << name;
    return {ReadText(name), st.st_ino};
  }

  // A new table of `type` under `name`, with one row, closed.
  void Make(const std::string& name, int type) {
    Table& t = Create(name, {ColumnSpec{"x", "", "", kReal, 1}, ColumnSpec{"n", "", "", -8, 1}},
                      type);
    Put<double>(t, 1, 1, 2.5);
    Put<std::string>(t, 2, 1, "kept");
    Close(t);
  }

  // A handle made as a text table under `name`, its create refused.
  void RefusedCreate(const std::string& name) {
    const Handle h = OpenTable(Path(name), iraf::kNewFile, 0);
    Table& t = TableOf(h);
    SetParameter(t, kTableTypeCode, kTextTable);
    DefineColumns(t, {ColumnSpec{"other", "", "", kShort, 1}});
    EXPECT_NE(ErrorOf([&] { CreateTable(t); }), "");
    CloseTable(h);
  }
};

TEST_F(TextLifecycle, RefusedOrMissingCreateLeavesTheOldTable) {
  const struct {
    const char* name;
    int type;
  } olds[] = {{"twice.txt", kTextTable}, {"rows.tab", kRowOrdered}, {"cols.tab", kColumnOrdered}};
  for (const auto& old : olds) {
    Make(old.name, old.type);
    const Snapshot before = Take(old.name);
    RefusedCreate(old.name);
    EXPECT_EQ(Take(old.name), before) << old.name;
    Table& back = Open(old.name);
    EXPECT_EQ(Get<std::string>(back, 2, 1), "kept") << old.name;
    Close(back);
  }

  // Set to text, columns defined, closed without a create.
  Make("nocreate.txt", kTextTable);
  const Snapshot before = Take("nocreate.txt");
  const Handle h = OpenTable(Path("nocreate.txt"), iraf::kNewFile, 0);
  SetParameter(TableOf(h), kTableTypeCode, kTextTable);
  DefineColumns(TableOf(h), {ColumnSpec{"other", "", "", kInt, 1}});
  CloseTable(h);
  EXPECT_EQ(Take("nocreate.txt"), before);
}

// Opened for reading and writing and closed with no change between: the
// file, its spacing, line ends, comments and inode are as they were,
// keyword lines or not.
TEST_F(TextLifecycle, UnchangedTableIsNotWrittenBack) {
  const std::string contents[] = {
      "#k GAIN = 2.5\r\n# a note\r\n1   2.50  'a b'\r\n#k LATE = 'x'\r\n3 4 c   \r\n",
      "#c a i\n#c b ch*3\n# between\n#k K = 1\n  1 xyz\n",
      "1 2\n# trailing\n",
  };
  for (const std::string& content : contents) {
    WriteText("same.txt", content);
    const Snapshot before = Take("same.txt");
    Table& t = Open("same.txt", iraf::kReadWrite);
    EXPECT_FALSE(t.modified);
    Close(t);
    EXPECT_EQ(Take("same.txt"), before) << content;
  }
}

}  // namespace
}  // namespace tables::text::testing
