#include "cell_runs.h"

#include <algorithm>
#include <string>

#include "read_ahead.h"
#include "table_error.h"
#include "unit_io.h"

namespace tables::bulk {

namespace {

// The block buffer of column reads, kept from call to call: a table read a
// few thousand rows at a time would otherwise have its pages mapped afresh
// at every call.
unit_io::Bytes& Block() {
  static auto* block = new unit_io::Bytes;  // lives as long as the process
  return *block;
}

}  // namespace

long ItemsPerBlock(long stride) {
  return std::max(1L, unit_io::kBlockUnits / std::max(stride, 1L));
}

template <class T>
void GetColumnCells(long fd, const Column& column, int first, int last, long start, long stride,
                    std::span<T> values, std::span<bool> nulls, long maxch,
                    ColumnProgress& progress) {
  if (!IsKnownType(column.type)) Fail(kErrDataType, Message<T>("tbcgt", "invalid data type"));
  if (last < first) return;
  const long units = CellUnits(column);
  const std::string format = FormatFor<T>(column);
  const long count = static_cast<long>(last) - first + 1;
  const long base = progress.delivered;
  auto deliver = [&](const std::uint8_t* cells, long rows, long got) {
    for (long k = 0; k < rows; ++k) {
      const bool inside = k * stride + units <= got;
      const std::size_t i = static_cast<std::size_t>(progress.delivered - base);
      DeliverCell(column, inside ? cells + 2 * k * stride : nullptr, units, format, maxch,
                  values[i], nulls[i]);
      ++progress.delivered;
      if (inside) ++progress.held;
    }
  };
  const long whole = (count - 1) * stride + units;
  if (whole <= read_ahead::kMaxWindowUnits) {
    // A few rows (a row at a time under a row selection, say) come from
    // the read-ahead, as element and row reads do.
    if (const std::uint8_t* cells = read_ahead::Units(fd, start, whole)) {
      deliver(cells, count, whole);
      return;
    }
  }
  const long per_block = ItemsPerBlock(stride);
  unit_io::Bytes& block = Block();
  for (long from = 0; from < count; from += per_block) {
    const long rows = std::min(per_block, count - from);
    const long span = (rows - 1) * stride + units;
    block.resize(2 * static_cast<std::size_t>(span));
    deliver(block.data(), rows, unit_io::ReadUpTo(fd, start + from * stride, block.data(), span));
  }
}

#define KELM_CELL_RUNS(T)                                                                   \
  template void GetColumnCells<T>(long, const Column&, int, int, long, long, std::span<T>,   \
                                  std::span<bool>, long, ColumnProgress&);
KELM_CELL_RUNS(double)
KELM_CELL_RUNS(float)
KELM_CELL_RUNS(std::int32_t)
KELM_CELL_RUNS(std::int16_t)
KELM_CELL_RUNS(bool)
KELM_CELL_RUNS(std::string)
#undef KELM_CELL_RUNS

}  // namespace tables::bulk
