#include "cell_runs.h"

#include <algorithm>
#include <string>

#include "table_error.h"
#include "unit_io.h"

namespace tables::bulk {

long ItemsPerBlock(long stride) {
  return std::max(1L, unit_io::kBlockUnits / std::max(stride, 1L));
}

template <class T>
void DeliverCell(const Column& column, const std::uint8_t* cell, const std::string& print_format,
                 long maxch, T& value, bool& null) {
  if (cell == nullptr) return DeliverMissing(value, null);
  Deliver(column, cell, print_format, GetPath::kCell, maxch, value, null);
}

template <class T>
void GetColumnCells(long fd, const Column& column, int first, int last, long start, long stride,
                    std::span<T> values, std::span<bool> nulls, long maxch) {
  if (!IsKnownType(column.type)) Fail(kErrDataType, Message<T>("tbcgt", "invalid data type"));
  if (last < first) return;
  const long units = CellUnits(column);
  const std::string format = PrintFormatOf(column);
  const long per_block = ItemsPerBlock(stride);
  unit_io::Bytes block;
  for (long row = first; row <= last; row += per_block) {
    const long rows = std::min<long>(per_block, last - row + 1);
    const long span = (rows - 1) * stride + units;
    block.resize(2 * static_cast<std::size_t>(span));
    const long got = unit_io::ReadUpTo(fd, start + (row - first) * stride, block.data(), span);
    for (long k = 0; k < rows; ++k) {
      const std::size_t i = static_cast<std::size_t>(row - first + k);
      DeliverCell(column, k * stride + units <= got ? block.data() + 2 * k * stride : nullptr,
                  format, maxch, values[i], nulls[i]);
    }
  }
}

#define KELM_CELL_RUNS(T)                                                                   \
  template void DeliverCell<T>(const Column&, const std::uint8_t*, const std::string&, long, \
                               T&, bool&);                                                  \
  template void GetColumnCells<T>(long, const Column&, int, int, long, long, std::span<T>,   \
                                  std::span<bool>, long);
KELM_CELL_RUNS(double)
KELM_CELL_RUNS(float)
KELM_CELL_RUNS(std::int32_t)
KELM_CELL_RUNS(std::int16_t)
KELM_CELL_RUNS(bool)
KELM_CELL_RUNS(std::string)
#undef KELM_CELL_RUNS

}  // namespace tables::bulk
