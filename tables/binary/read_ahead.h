// Small reads of binary table files served from windows read ahead.
//
// Element, row and short column reads come a few units at a time, and in a
// column-ordered table the cells of one row lie in as many blocks as the
// row has columns: read straight from the file, each would make the file
// layer refill its one buffer. They take their units from here instead. A
// read that no window holds reads a window of the file from its first unit
// on; the reads that follow are served from the windows for as long as
// their file has not changed since (its pager counts the changes made
// through any of its handles).
//
// A new window is small, and each time the reads run on past a window's end
// the next one is twice as long, up to kMaxWindowUnits: a reader that jumps
// about, or whose windows a write has just thrown away, reads little more
// than it asked for, and one that goes on row after row reads in long
// windows.
#ifndef KELM_TABLES_BINARY_READ_AHEAD_H_
#define KELM_TABLES_BINARY_READ_AHEAD_H_

#include <cstdint>

namespace tables::read_ahead {

constexpr long kFirstWindowUnits = 256;
constexpr long kMaxWindowUnits = 16 * 1024;

// The `units` units at `unit` of file `fd`; nullptr when the file ends
// before all of them. The pointer is good until the next call.
const std::uint8_t* Units(long fd, long unit, long units);

}  // namespace tables::read_ahead

#endif  // KELM_TABLES_BINARY_READ_AHEAD_H_
