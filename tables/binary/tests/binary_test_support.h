// Test support for binary table files: IRAF's run time, a scratch directory
// per test, tables made through the library, big-endian bytes laid out by
// hand, raw access through a table's handle, and failures injected through
// the file seam.
#ifndef KELM_TABLES_BINARY_TESTS_BINARY_TEST_SUPPORT_H_
#define KELM_TABLES_BINARY_TESTS_BINARY_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "../../core/tests/scratch_directory.h"
#include "columns.h"
#include "descriptor.h"
#include "iraf_adapter.h"
#include "lifecycle.h"
#include "parameters.h"
#include "table_error.h"
#include "unit_io.h"

namespace tables::testing {

using Bytes = std::vector<std::uint8_t>;

// ---- Bytes by hand ---------------------------------------------------------
inline Bytes Be16(std::uint16_t v) { return {std::uint8_t(v >> 8), std::uint8_t(v)}; }
inline Bytes Be32(std::uint32_t v) {
  return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}
inline Bytes Be64(std::uint64_t v) {
  Bytes b = Be32(std::uint32_t(v >> 32)), low = Be32(std::uint32_t(v));
  b.insert(b.end(), low.begin(), low.end());
  return b;
}
inline Bytes BeFloat(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return Be32(u);
}
inline Bytes BeDouble(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, 8);
  return Be64(u);
}
inline Bytes Repeat(const Bytes& b, std::size_t n) {
  Bytes out;
  for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), b.begin(), b.end());
  return out;
}
inline Bytes Zeros(std::size_t n) { return Bytes(n, 0); }
inline Bytes Text(const std::string& s, std::size_t width) {
  Bytes b(width, 0);
  for (std::size_t i = 0; i < width && i < s.size(); ++i) b[i] = std::uint8_t(s[i]);
  return b;
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Stored undefined values, written out from their documented bit patterns.
inline const Bytes kUndefShort = Be16(0x8001);
inline const Bytes kUndefInt = Be32(0x80000001u);
inline const Bytes kUndefReal = Be32(0x7EF0BDC2u);
inline const Bytes kUndefDouble = Be64(0x47DE17B84357691Bull);

struct SizeRecord {
  int npar, maxpar, nrows, allrows, ncols, maxcols, rowlen, allrowlen, type;
};
inline Bytes SizeBytes(const SizeRecord& s) {
  return Cat({Be32(s.npar), Be32(s.maxpar), Be32(s.nrows), Be32(s.allrows), Be32(s.ncols),
              Be32(s.maxcols), Be32(s.rowlen), Be32(s.allrowlen), Be32(s.type), Be32(3),
              Zeros(8)});
}
inline Bytes ColumnRecord(int number, int offset, int length, int type,
                          const std::string& name, const std::string& format) {
  return Cat({Be32(number), Be32(offset), Be32(length), Be32(std::uint32_t(type)),
              Text(name, 20), Zeros(20), Text(format, 8)});
}
inline Bytes NumberedSlot(int number) { return Cat({Be32(number), Zeros(60)}); }
inline Bytes BlankParameters(int n) { return Bytes(80 * n, ' '); }

// ---- Files -------------------------------------------------------------------
inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class BinaryTableTest : public ::testing::Test {
 protected:
  void SetUp() override { scratch_.emplace("binary-test"); }
  void TearDown() override {
    iraf::SetFaultHook({});
    for (Handle h : handles_) {
      try {
        CloseTable(h);
      } catch (const TableError&) {
      }
    }
    scratch_.reset();
  }
  std::string Path(const std::string& name) const { return scratch_->Path(name); }
  std::vector<std::string> DirectoryEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_->path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // A new table of the given type with the columns defined before its file
  // is made; `prepare` may change allocations in between.
  template <class Prepare>
  Table& Make(const std::string& name, int type, const std::vector<ColumnSpec>& specs,
              int mode, Prepare&& prepare) {
    Handle h = OpenTable(Path(name), mode, 0);
    handles_.push_back(h);
    Table& table = TableOf(h);
    SetParameter(table, 5, type);
    if (!specs.empty()) DefineColumns(table, specs);
    prepare(table);
    CreateTable(table);
    return table;
  }
  Table& Make(const std::string& name, int type, const std::vector<ColumnSpec>& specs) {
    return Make(name, type, specs, iraf::kNewFile, [](Table&) {});
  }
  Handle Reopen(Table& table, int mode) {
    std::string name = table.name;
    Handle old = table.handle;
    CloseTable(old);
    handles_.erase(std::remove(handles_.begin(), handles_.end(), old), handles_.end());
    Handle h = OpenTable(name, mode, 0);
    handles_.push_back(h);
    return h;
  }

  static void Put(Table& table, long unit, const Bytes& bytes) {
    unit_io::WriteAt(table.file, unit, bytes.data(), static_cast<long>(bytes.size() / 2));
  }
  static Bytes Get(Table& table, long unit, long units) {
    Bytes bytes(2 * units);
    unit_io::ReadAt(table.file, unit, bytes.data(), units, "test");
    return bytes;
  }

 private:
  std::optional<ScratchDirectory> scratch_;
  std::vector<Handle> handles_;
};

// Makes the file seam fail at its `at`-th operation from now on (once);
// returns the number of operations seen when `at` is 0.
class FaultAt {
 public:
  explicit FaultAt(int at) : state_(std::make_shared<State>()) {
    state_->at = at;
    auto state = state_;
    iraf::SetFaultHook([state](std::string_view operation) {
      ++state->seen;
      state->operations.emplace_back(operation);
      if (state->seen == state->at) throw TableError(1, "injected " + std::string(operation));
    });
  }
  ~FaultAt() { iraf::SetFaultHook({}); }
  int seen() const { return state_->seen; }
  const std::vector<std::string>& operations() const { return state_->operations; }

 private:
  struct State {
    int at = 0, seen = 0;
    std::vector<std::string> operations;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tables::testing

#endif  // KELM_TABLES_BINARY_TESTS_BINARY_TEST_SUPPORT_H_
