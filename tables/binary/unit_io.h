// Positioned block transfers on a binary table file, built on the file seam.
// Bulk work goes through blocks of about 256 KiB, so that a table of a
// million rows costs a few thousand calls into the file layer, not millions.
// A read that comes back shorter than asked is an error, never shorter data.
#ifndef KELM_TABLES_BINARY_UNIT_IO_H_
#define KELM_TABLES_BINARY_UNIT_IO_H_

#include <cstdint>
#include <vector>

namespace tables::unit_io {

using Bytes = std::vector<std::uint8_t>;

// Units moved per call in bulk transfers.
constexpr long kBlockUnits = 128 * 1024;

// Reads exactly `units` at `unit`; fewer is error 1 "<who>:  unexpected end
// of file". Returns nothing else: the buffer holds what the file holds.
void ReadAt(long fd, long unit, void* buffer, long units, const char* who);
// Reads at most `units` at `unit` and returns how many came.
long ReadUpTo(long fd, long unit, void* buffer, long units);
void WriteAt(long fd, long unit, const void* buffer, long units);

// Writes `count` copies of `pattern` (a whole number of units) one after
// another from `unit` on.
void WriteRepeated(long fd, long unit, const Bytes& pattern, long count);

// Moves `units` units from `from` to `to` in the same file; the two ranges
// may overlap.
void MoveWithin(long fd, long from, long to, long units, const char* who);

// Copies `units` units from one file to another.
void CopyBetween(long from_fd, long from, long to_fd, long to, long units,
                 const char* who);

}  // namespace tables::unit_io

#endif  // KELM_TABLES_BINARY_UNIT_IO_H_
