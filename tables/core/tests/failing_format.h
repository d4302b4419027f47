// A storage format whose every write fails, put in place of a real one with
// ScopedFormatOverride to test how the core undoes a format's failure.
#ifndef KELM_TABLES_CORE_TESTS_FAILING_FORMAT_H_
#define KELM_TABLES_CORE_TESTS_FAILING_FORMAT_H_

#include "forwarding_format.h"
#include "iraf_adapter.h"
#include "table_error.h"

namespace tables::testing {

class FailingFormat : public ForwardingFormat {
 public:
  FailingFormat() : ForwardingFormat("a failing test format", kRowOrdered) {}

  // Gets as far as opening the new file and changing the descriptor.
  void Create(Table& table) override {
    table.file = iraf::OpenFile(table.name, iraf::kNewFile, iraf::FileKind::kBinary);
    table.allrowlen = 999;
    table.null_row.assign(8, 1);
    Fail(kErrBadArgument, "create failed");
  }
  void Resize(Table& table, const OldSizes&) override {
    table.nrows = 12345;
    Fail(kErrBadArgument, "resize failed");
  }
  void WriteNewColumns(Table&, int, int, int) override {
    Fail(kErrBadArgument, "write failed");
  }
  TableCells& Cells() override { return RowOrderedFormat().Cells(); }
};

// A format that accepts every reorganisation and remembers the last one.
class RecordingFormat : public ForwardingFormat {
 public:
  RecordingFormat() : ForwardingFormat("a recording test format", kRowOrdered) {}
  void Resize(Table&, const OldSizes& old) override {
    ++resizes;
    last = old;
  }
  TableCells& Cells() override { return RowOrderedFormat().Cells(); }
  int resizes = 0;
  OldSizes last{};
};

}  // namespace tables::testing

#endif  // KELM_TABLES_CORE_TESTS_FAILING_FORMAT_H_
