// Test support for FITS tables: a scratch directory per test, FITS files
// written and inspected directly through the FITS library (independently of
// the table library's own reading), and tables opened through the core.
#ifndef KELM_TABLES_FITS_TESTS_FITS_TEST_SUPPORT_H_
#define KELM_TABLES_FITS_TESTS_FITS_TEST_SUPPORT_H_

#include <fitsio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../../core/tests/scratch_directory.h"
#include "columns.h"
#include "descriptor.h"
#include "element_access.h"
#include "iraf_adapter.h"
#include "lifecycle.h"
#include "table_error.h"

namespace tables::fits::testing {

// Gives FITS tests a scratch directory per test, and builds and inspects FITS files through the
// FITS library directly, apart from the table code under test. FitsTest owns the directory, and
// Path names files in it. FitsWriter creates a file and adds units with chained calls that all
// share one status, so after the first failure the later library calls do nothing and Close
// reports it. FitsReader moves to one unit and reads its cards, rows and values back. OpenedTable,
// ErrorOf and Get reach the same files through the core, the first closing its table at the end of
// its scope.
class FitsTest : public ::testing::Test {
 protected:
  void SetUp() override { scratch_.emplace("fits-test"); }
  void TearDown() override { scratch_.reset(); }
  std::string Path(const std::string& name) const { return scratch_->Path(name); }

 private:
  // Held in an optional so the directory is made in SetUp and removed in TearDown, not when the
  // fixture object is built or destroyed.
  std::optional<::tables::testing::ScratchDirectory> scratch_;
};

struct ColumnDef {
  std::string name, tform, units;
};

// Writes a FITS file unit by unit with the FITS library itself.
class FitsWriter {
 public:
  // The library's create call fails if the file already exists, so callers reusing a name remove
  // it first. The empty 8-bit primary image with no axes makes every later Table or Image an
  // extension.
  explicit FitsWriter(const std::string& path) {
    fits_create_file(&f_, path.c_str(), &status_);
    long none[1] = {0};
    fits_create_img(f_, 8, 0, none, &status_);
  }
  ~FitsWriter() { Close(); }
  // Nulling f_ makes a second Close, including the one from the destructor, do nothing but repeat
  // the status check. The status is the one every call shared, so a nonzero value names the first
  // failure.
  void Close() {
    if (f_ != nullptr) fits_close_file(f_, &status_);
    f_ = nullptr;
    EXPECT_EQ(status_, 0) << "fixture writer";
  }
  FitsWriter& Table(int hdutype, long rows, const std::vector<ColumnDef>& columns,
                    const std::string& extname = "") {
    // The pointers refer into the callers' strings and stay valid only while `columns` lives. The
    // const_cast is there because the library takes char** for these arrays.
    std::vector<char*> names, forms, units;
    for (const ColumnDef& c : columns) {
      names.push_back(const_cast<char*>(c.name.c_str()));
      forms.push_back(const_cast<char*>(c.tform.c_str()));
      units.push_back(const_cast<char*>(c.units.c_str()));
    }
    fits_create_tbl(f_, hdutype, rows, static_cast<int>(columns.size()), names.data(),
                    forms.data(), units.data(), extname.empty() ? nullptr : extname.c_str(),
                    &status_);
    return *this;
  }
  FitsWriter& Binary(long rows, const std::vector<ColumnDef>& columns,
                     const std::string& extname = "") {
    return Table(BINARY_TBL, rows, columns, extname);
  }
  // A binary table whose integer columns have TNULLs that defined values
  // can be stored as: u (`u_form` I, unsigned by TZERO 32768, TNULL -32768:
  // the value 0), j (1J, TSCAL 0.5, TZERO 10, TNULL 7: the value 13.5), b
  // (1B, TNULL 255) and s (1I, the standard TNULL -32767).
  FitsWriter& TnullColumns(long rows, const std::string& u_form = "1I") {
    // Reread makes the library take up the new scaling and null keywords before any data is
    // written. For example, j's TNULL 7 reads as 7 * 0.5 + 10 = 13.5, and u's stored -32768 reads
    // as -32768 + 32768 = 0.
    return Binary(rows, {{"u", u_form, ""}, {"j", "1J", ""}, {"b", "1B", ""}, {"s", "1I", ""}})
        .Key("TZERO1", 32768.0)
        .Key("TNULL1", -32768L)
        .Key("TSCAL2", 0.5)
        .Key("TZERO2", 10.0)
        .Key("TNULL2", 7L)
        .Key("TNULL3", 255L)
        .Key("TNULL4", -32767L)
        .Reread();
  }
  // A 16-bit 2x2 image extension, a unit that is not a table.
  FitsWriter& Image() {
    long axes[2] = {2, 2};
    fits_create_img(f_, 16, 2, axes, &status_);
    return *this;
  }
  FitsWriter& Key(const char* key, long value) {
    fits_update_key_lng(f_, key, value, "", &status_);
    return *this;
  }
  FitsWriter& Key(const char* key, double value) {
    fits_update_key_dbl(f_, key, value, -15, "", &status_);
    return *this;
  }
  FitsWriter& Key(const char* key, const char* value, const char* comment = "") {
    fits_update_key_str(f_, key, value, comment, &status_);
    return *this;
  }
  FitsWriter& Logical(const char* key, bool value) {
    fits_update_key_log(f_, key, value, "", &status_);
    return *this;
  }
  FitsWriter& Card(const char* card) {
    fits_write_record(f_, card, &status_);
    return *this;
  }
  FitsWriter& DeleteKey(const char* key) {
    fits_delete_key(f_, key, &status_);
    return *this;
  }
  // Re-parses the current header, so keywords added after the unit was made (TDIM, TSCAL, TZERO,
  // TNULL) govern the writes that follow.
  FitsWriter& Reread() {
    fits_set_hdustruc(f_, &status_);
    return *this;
  }
  FitsWriter& Doubles(int column, long row, std::vector<double> values) {
    fits_write_col_dbl(f_, column, row, 1, values.size(), values.data(), &status_);
    return *this;
  }
  // Writing begins at element 1 of `row`. More values than the column's repeat run on into the
  // next rows, so 210 values into a 1E column from row 1 fill rows 1 to 210.
  FitsWriter& Floats(int column, long row, std::vector<float> values) {
    fits_write_col_flt(f_, column, row, 1, values.size(), values.data(), &status_);
    return *this;
  }
  // An ASCII table's field as the characters given, padded with blanks.
  FitsWriter& Field(int column, long row, const std::string& text) {
    // TBCOL is the field's first byte in the row, and the width comes from the TFORM. The text is
    // cut or blank-padded to that width and written as raw bytes, with no number conversion, so
    // texts that are not numbers can be stored. For example, "12345" in an F8.3 field becomes
    // "12345" followed by three blanks.
    long tbcol = 0;
    fits_read_key_lng(f_, ("TBCOL" + std::to_string(column)).c_str(), &tbcol, nullptr,
                      &status_);
    long repeat = 0, width = 0;
    int type = 0;
    fits_get_coltype(f_, column, &type, &repeat, &width, &status_);
    std::string field = text;
    field.resize(static_cast<std::size_t>(width), ' ');
    fits_write_tblbytes(f_, row, tbcol, width,
                        reinterpret_cast<unsigned char*>(field.data()), &status_);
    return *this;
  }
  FitsWriter& Longs(int column, long row, std::vector<long> values) {
    fits_write_col_lng(f_, column, row, 1, values.size(), values.data(), &status_);
    return *this;
  }
  FitsWriter& Texts(int column, long row, std::vector<std::string> values) {
    std::vector<char*> p;
    for (std::string& v : values) p.push_back(v.data());
    fits_write_col_str(f_, column, row, 1, p.size(), p.data(), &status_);
    return *this;
  }

 private:
  fitsfile* f_ = nullptr;
  int status_ = 0;
};

// Reads back what a FITS file holds, for checks.
class FitsReader {
 public:
  FitsReader(const std::string& path, int hdu) {
    // The disk-file open takes the path literally, with no bracket syntax. HDU numbers start at 1
    // for the primary unit, so 2 is the first extension.
    fits_open_diskfile(&f_, path.c_str(), READONLY, &status_);
    int type = 0;
    fits_movabs_hdu(f_, hdu, &type, &status_);
    EXPECT_EQ(status_, 0) << path << " unit " << hdu;
  }
  ~FitsReader() {
    // A status of its own, so the file is closed even after an earlier call failed.
    int status = 0;
    if (f_ != nullptr) fits_close_file(f_, &status);
  }
  bool Has(const char* key) {
    // Each keyword read has a local status, so a missing keyword neither fails the test nor stops
    // later reads.
    int status = 0;
    char value[FLEN_VALUE], comment[FLEN_COMMENT];
    fits_read_keyword(f_, key, value, comment, &status);
    return status == 0;
  }
  std::string Value(const char* key) {
    int status = 0;
    char value[FLEN_VALUE] = {0}, comment[FLEN_COMMENT] = {0};
    fits_read_keyword(f_, key, value, comment, &status);
    return status == 0 ? value : "<missing>";
  }
  std::string Comment(const char* key) {
    int status = 0;
    char value[FLEN_VALUE] = {0}, comment[FLEN_COMMENT] = {0};
    fits_read_keyword(f_, key, value, comment, &status);
    return status == 0 ? comment : "<missing>";
  }
  // A string value whole, CONTINUE cards included.
  std::string LongString(const char* key) {
    int status = 0;
    char* value = nullptr;
    fits_read_key_longstr(f_, key, &value, nullptr, &status);
    std::string text = status == 0 && value != nullptr ? value : "<missing>";
    // The library allocates the long string, and it is freed here even when the read failed.
    if (value != nullptr) fits_free_memory(value, &status);
    return text;
  }
  int CountCards(const std::string& key) {
    int status = 0, cards = 0, more = 0;
    fits_get_hdrspace(f_, &cards, &more, &status);
    int count = 0;
    // Counts cards that start with `key`, so "TNULL" also counts TNULL1, TNULL2 and so on.
    for (int n = 1; n <= cards; ++n) count += Card(n).rfind(key, 0) == 0 ? 1 : 0;
    return count;
  }
  std::string Card(int n) {
    int status = 0;
    char card[FLEN_CARD] = {0};
    fits_read_record(f_, n, card, &status);
    return status == 0 ? card : "<missing>";
  }
  long Rows() {
    long rows = -1;
    // These use the shared status, so once a call has failed, Rows returns -1 and Units returns 0.
    fits_get_num_rows(f_, &rows, &status_);
    return rows;
  }
  int Units() {
    int n = 0;
    fits_get_num_hdus(f_, &n, &status_);
    return n;
  }
  std::vector<double> Doubles(int column, long row, long n) {
    std::vector<double> v(n);
    int any = 0, status = 0;
    // -999 stands in for null elements, and whether any were found is not checked.
    fits_read_col_dbl(f_, column, row, 1, n, -999.0, v.data(), &any, &status);
    EXPECT_EQ(status, 0);
    return v;
  }

 private:
  fitsfile* f_ = nullptr;
  int status_ = 0;
};

// A table opened through the core, closed at the end of the scope.
class OpenedTable {
 public:
  OpenedTable(const std::string& name, int mode) : handle_(OpenTable(name, mode, 0)) {}
  ~OpenedTable() { Close(); }
  OpenedTable(const OpenedTable&) = delete;
  OpenedTable& operator=(const OpenedTable&) = delete;
  Table& operator*() const { return TableOf(handle_); }
  Table* operator->() const { return &TableOf(handle_); }
  Column& column(int n) const { return *ColumnNumber(TableOf(handle_), n); }
  void Close() {
    // handle_ is cleared before CloseTable, so the destructor after an explicit Close does
    // nothing, even if CloseTable threw.
    if (handle_ == 0) return;
    Handle h = handle_;
    handle_ = 0;
    CloseTable(h);
  }

 private:
  Handle handle_;
};

// The code and text of the table error `f` throws; code 0 when none.
template <class F>
std::pair<int, std::string> ErrorOf(F&& f) {
  // Only a TableError is turned into a pair. Any other exception passes through, and a normal
  // return gives {0, ""}.
  try {
    f();
  } catch (const TableError& e) {
    return {e.code(), e.what()};
  }
  return {0, ""};
}

template <class T>
T Get(Table& table, Column& column, int row) {
  return GetElementAs<T>(table, column, row);
}

}  // namespace tables::fits::testing

#endif  // KELM_TABLES_FITS_TESTS_FITS_TEST_SUPPORT_H_
