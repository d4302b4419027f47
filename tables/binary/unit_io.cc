#include "unit_io.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "iraf_adapter.h"
#include "table_error.h"

namespace tables::unit_io {

void ReadAt(long fd, long unit, void* buffer, long units, const char* who) {
  if (ReadUpTo(fd, unit, buffer, units) < units) {
    Fail(kErrBadArgument, std::string(who) + ":  unexpected end of file");
  }
}

long ReadUpTo(long fd, long unit, void* buffer, long units) {
  if (units <= 0) return 0;
  iraf::SeekUnit(fd, unit);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  long done = 0;
  // The file layer may hand a request back in pieces; only end of file
  // ends the read early.
  while (done < units) {
    long n = iraf::ReadUnits(fd, bytes + 2 * done, units - done);
    if (n <= 0) break;
    done += n;
  }
  return done;
}

void WriteAt(long fd, long unit, const void* buffer, long units) {
  if (units <= 0) return;
  iraf::SeekUnit(fd, unit);
  iraf::WriteUnits(fd, buffer, units);
}

void WriteRepeated(long fd, long unit, const Bytes& pattern, long count) {
  const long pattern_units = static_cast<long>(pattern.size() / 2);
  if (count <= 0 || pattern_units == 0) return;
  if (count == 1) return WriteAt(fd, unit, pattern.data(), pattern_units);
  const long per_block = std::max(1L, kBlockUnits / pattern_units);
  const long copies = std::min(count, per_block);
  // The block doubles what it already holds: a cell pattern of a few bytes
  // fills 256 KiB in a score of copies.
  const std::size_t size = pattern.size() * static_cast<std::size_t>(copies);
  const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  std::memcpy(block.get(), pattern.data(), pattern.size());
  for (std::size_t filled = pattern.size(); filled < size;) {
    const std::size_t n = std::min(filled, size - filled);
    std::memcpy(block.get() + filled, block.get(), n);
    filled += n;
  }
  iraf::SeekUnit(fd, unit);
  for (long left = count; left > 0;) {
    long n = std::min(left, copies);
    iraf::WriteUnits(fd, block.get(), n * pattern_units);
    left -= n;
  }
}

namespace {

// A transfer block, left unfilled: every byte of it is read before it is
// written anywhere.
std::unique_ptr<std::uint8_t[]> TransferBlock(long units, long& step) {
  step = std::min(units, kBlockUnits);
  return std::make_unique_for_overwrite<std::uint8_t[]>(2 * static_cast<std::size_t>(step));
}

}  // namespace

void MoveWithin(long fd, long from, long to, long units, const char* who) {
  if (units <= 0 || from == to) return;
  // Page to page within the file's pager, in steps no longer than the
  // distance moved (no step reads what it writes itself), taken in the
  // order that reads every unit before a later step overwrites it.
  const long distance = std::abs(to - from);
  bool moved = true;
  for (long done = 0; moved && done < units; done += distance) {
    const long n = std::min(distance, units - done);
    const long at = to < from ? done : units - done - n;
    moved = iraf::CopyUnits(fd, from + at, fd, to + at, n);
    // The first step tells: none is taken unless every one can be.
    if (!moved && done > 0) Fail(kErrBadArgument, std::string(who) + ":  cannot move within the file");
  }
  if (moved) return;
  long step = 0;
  const std::unique_ptr<std::uint8_t[]> block = TransferBlock(units, step);
  if (to < from) {
    // Front to back: every block is read before a later write reaches it.
    for (long done = 0; done < units; done += step) {
      long n = std::min(step, units - done);
      ReadAt(fd, from + done, block.get(), n, who);
      WriteAt(fd, to + done, block.get(), n);
    }
  } else {
    for (long left = units; left > 0; left -= step) {
      long n = std::min(step, left);
      ReadAt(fd, from + left - n, block.get(), n, who);
      WriteAt(fd, to + left - n, block.get(), n);
    }
  }
}

void CopyBetween(long from_fd, long from, long to_fd, long to, long units,
                 const char* who) {
  if (units <= 0) return;
  // Straight from one file's pages to the other's.
  if (iraf::CopyUnits(from_fd, from, to_fd, to, units)) return;
  long step = 0;
  const std::unique_ptr<std::uint8_t[]> block = TransferBlock(units, step);
  for (long done = 0; done < units; done += step) {
    long n = std::min(step, units - done);
    ReadAt(from_fd, from + done, block.get(), n, who);
    WriteAt(to_fd, to + done, block.get(), n);
  }
}

}  // namespace tables::unit_io
