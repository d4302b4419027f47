#include "unit_io.h"

#include <algorithm>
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
  Bytes block;
  block.reserve(pattern.size() * copies);
  for (long i = 0; i < copies; ++i) block.insert(block.end(), pattern.begin(), pattern.end());
  iraf::SeekUnit(fd, unit);
  for (long left = count; left > 0;) {
    long n = std::min(left, copies);
    iraf::WriteUnits(fd, block.data(), n * pattern_units);
    left -= n;
  }
}

void MoveWithin(long fd, long from, long to, long units, const char* who) {
  if (units <= 0 || from == to) return;
  Bytes block(2 * std::min(units, kBlockUnits));
  const long step = static_cast<long>(block.size() / 2);
  if (to < from) {
    // Front to back: every block is read before a later write reaches it.
    for (long done = 0; done < units; done += step) {
      long n = std::min(step, units - done);
      ReadAt(fd, from + done, block.data(), n, who);
      WriteAt(fd, to + done, block.data(), n);
    }
  } else {
    for (long left = units; left > 0; left -= step) {
      long n = std::min(step, left);
      ReadAt(fd, from + left - n, block.data(), n, who);
      WriteAt(fd, to + left - n, block.data(), n);
    }
  }
}

void CopyBetween(long from_fd, long from, long to_fd, long to, long units,
                 const char* who) {
  if (units <= 0) return;
  Bytes block(2 * std::min(units, kBlockUnits));
  const long step = static_cast<long>(block.size() / 2);
  for (long done = 0; done < units; done += step) {
    long n = std::min(step, units - done);
    ReadAt(from_fd, from + done, block.data(), n, who);
    WriteAt(to_fd, to + done, block.data(), n);
  }
}

}  // namespace tables::unit_io
