// Table names are the files they name, whole, however long: never
// shortened onto another file's name.
#include <fitsio.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "row_edit_fixture.h"

namespace tables {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Runs the test inside its scratch directory, so that its names are
// relative ones, and goes back afterwards.
class LongNames : public ScratchTest {
 protected:
  // Working directory is process-wide state: SetUp saves it and moves into the scratch directory
  // so that every name below is relative, and TearDown must restore it before the base teardown
  // runs.
  void SetUp() override {
    ScratchTest::SetUp();
    previous_ = fs::current_path();
    fs::current_path(Path(""));
  }
  void TearDown() override {
    fs::current_path(previous_);
    ScratchTest::TearDown();
  }

  // A table of one double column holding `value` in row 1.
  static void Make(const std::string& name, int type, double value) {
    // The handle is closed before returning, so the file is complete on disk before Files or Read
    // look at it.
    Handle handle = CreateTableOf(name, type, {{"x", "", "", kDouble, 1}});
    PutElement(TableOf(handle), *ColumnNumber(TableOf(handle), 1), 1, ElementValue{value});
    CloseTable(handle);
  }
  static double Read(const std::string& name) {
    Handle handle = OpenTable(name, iraf::kReadOnly, 0);
    const double value = GetElementAs<double>(TableOf(handle), *ColumnNumber(TableOf(handle), 1), 1);
    CloseTable(handle);
    return value;
  }
  // Sorted so that the comparisons with expected vectors do not depend on the order the directory
  // yields its entries.
  static std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path previous_;
};

// A name of `length` characters in all that ends in `extension`.
std::string NameOf(std::size_t length, const std::string& extension, char fill = 'a') {
  // Length must be at least the extension's size; for example, NameOf(140, "1.tab") is 135 'a's
  // followed by "1.tab".
  return std::string(length - extension.size(), fill) + extension;
}

TEST_F(LongNames, NamesUpTo255CharactersNameTheirOwnFile) {
  for (int type : {kRowOrdered, kColumnOrdered, kTextTable, kFitsTable}) {
    const std::string extension = FileFor(type, "");
    // The lengths straddle 127/128 and 131/132 and end at 255, the longest allowed.
    for (std::size_t length : {127u, 128u, 131u, 132u, 140u, 200u, 255u}) {
      const std::string name = NameOf(length, extension);
      SCOPED_TRACE(TypeName(type) + " " + std::to_string(length));
      Make(name, type, static_cast<double>(length));
      // Exactly one entry, the whole name, shows that nothing was shortened. Removing the file
      // afterwards keeps the next iteration's check to its own file.
      EXPECT_EQ(Files(), std::vector<std::string>{name});
      // FITS tables are read through the [1] selector; other types are read by the bare name.
      EXPECT_EQ(Read(type == kFitsTable ? name + "[1]" : name), static_cast<double>(length));
      fs::remove(name);
    }
  }
}

TEST_F(LongNames, NamesThatDifferAfterCharacter127AreTwoFiles) {
  // Both names are 140 characters and differ only at the character before ".tab", beyond character
  // 127.
  const std::string first = NameOf(140, "1.tab"), second = NameOf(140, "2.tab");
  Make(first, kRowOrdered, 1);
  Make(second, kRowOrdered, 2);
  EXPECT_EQ(Files(), (std::vector<std::string>{first, second}));
  EXPECT_EQ(Read(first), 1);
  EXPECT_EQ(Read(second), 2);
  // Without their extension, too.
  EXPECT_EQ(Read(first.substr(0, first.size() - 4)), 1);
}

TEST_F(LongNames, LongFitsNamesWrittenElsewhereOpen) {
  // CFITSIO calls do nothing once status is nonzero, so one check after close covers them all. The
  // file holds an empty primary image, then a binary table named T, which Read selects as [T].
  const std::string name = NameOf(245, ".fits");
  fitsfile* f = nullptr;
  int status = 0;
  const char* names[] = {"x"};
  const char* forms[] = {"1D"};
  double value = 2.5;
  fits_create_file(&f, name.c_str(), &status);
  fits_create_img(f, 8, 0, nullptr, &status);
  fits_create_tbl(f, BINARY_TBL, 0, 1, const_cast<char**>(names), const_cast<char**>(forms),
                  nullptr, "T", &status);
  fits_write_col_dbl(f, 1, 1, 1, 1, &value, &status);
  fits_close_file(f, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(Read(name + "[T]"), 2.5);
}

TEST_F(LongNames, LogicalDirectoriesKeepTheRestWhole) {
  const fs::path scratch = fs::current_path();
  const std::string tmp = "/tmp/";
  // The name is "tmp$" plus the scratch path after "/tmp/", so it can only be built there.
  if (scratch.string().rfind(tmp, 0) != 0) GTEST_SKIP() << "scratch directory outside /tmp";
  const std::string name = "tmp$" + scratch.string().substr(tmp.size()) + "/" + NameOf(200, ".tab");
  Make(name, kRowOrdered, 3);
  EXPECT_EQ(Files(), std::vector<std::string>{NameOf(200, ".tab")});
  EXPECT_EQ(Read(NameOf(200, ".tab")), 3);
}

TEST_F(LongNames, NamesBeyondTheLimitAreRefused) {
  // 256 characters exceeds the limit, and 253 'a's grow to 257 once ".tab" is added; the final
  // check shows that neither left a file.
  for (const std::string& name : {NameOf(256, ".tab"), std::string(253, 'a')}) {
    EXPECT_THROW(Make(name, kRowOrdered, 1), TableError) << name.size();
    EXPECT_THROW(Read(name), TableError) << name.size();
  }
  EXPECT_EQ(Files(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tables
