#include "read_ahead.h"

#include <algorithm>
#include <vector>

#include "iraf_adapter.h"
#include "unit_io.h"

namespace tables::read_ahead {
namespace {

// Enough for every column of a wide row to keep its own window.
constexpr std::size_t kWindows = 32;

struct Window {
  long fd = 0;
  std::uint64_t changes = 0;  // the file's count of changes when it was read
  long first = 0;  // first unit held
  long units = 0;  // units held
  long size = 0;   // units asked for when it was read
  std::uint64_t used = 0;
  std::vector<std::uint8_t> bytes;

  long end() const { return first + units; }
  bool Holds(long f, long unit, long n) const {
    return fd == f && first <= unit && unit + n <= end();
  }
  // A read at `unit` goes on from this window rather than jumping elsewhere.
  bool RunsOnTo(long f, long unit) const {
    return fd == f && first < unit && unit < first + 2 * std::max(size, 1L);
  }
};

class Windows {
 public:
  const std::uint8_t* Units(long fd, long unit, long units) {
    // What the file held before a change to it is not read again.
    const std::uint64_t changes = iraf::FileChangeCount(fd);
    if (fd != checked_fd_ || changes != checked_changes_) {
      std::erase_if(windows_, [&](const Window& w) { return w.fd == fd && w.changes != changes; });
      checked_fd_ = fd;
      checked_changes_ = changes;
    }
    ++clock_;
    if (last_ < windows_.size() && windows_[last_].Holds(fd, unit, units)) return Serve(last_, unit);
    for (std::size_t i = 0; i < windows_.size(); ++i) {
      if (windows_[i].Holds(fd, unit, units)) return Serve(i, unit);
    }
    return Read(fd, unit, units, changes);
  }

 private:
  const std::uint8_t* Serve(std::size_t i, long unit) {
    last_ = i;
    windows_[i].used = clock_;
    return windows_[i].bytes.data() + 2 * (unit - windows_[i].first);
  }

  // `changes`: the file's change count now.
  const std::uint8_t* Read(long fd, long unit, long units, std::uint64_t changes) {
    // The window the reads run on from is replaced by a longer one.
    std::size_t slot = windows_.size();
    long size = kFirstWindowUnits;
    for (std::size_t i = 0; i < windows_.size(); ++i) {
      if (windows_[i].RunsOnTo(fd, unit)) {
        slot = i;
        size = std::min(2 * windows_[i].size, kMaxWindowUnits);
        break;
      }
    }
    if (slot == windows_.size() && windows_.size() == kWindows) {
      slot = static_cast<std::size_t>(
          std::min_element(windows_.begin(), windows_.end(),
                           [](const Window& a, const Window& b) { return a.used < b.used; }) -
          windows_.begin());
    }
    if (slot == windows_.size()) windows_.emplace_back();
    Window& w = windows_[slot];
    // Emptied first: a failed read leaves no window holding stale units.
    w.units = 0;
    w.fd = fd;
    w.changes = changes;
    w.first = unit;
    w.size = std::max(size, units);
    w.bytes.resize(2 * static_cast<std::size_t>(w.size));
    w.units = unit_io::ReadUpTo(fd, unit, w.bytes.data(), w.size);
    if (w.units < units) return nullptr;
    return Serve(slot, unit);
  }

  std::vector<Window> windows_;
  std::size_t last_ = 0;
  std::uint64_t clock_ = 0;
  long checked_fd_ = 0;  // the file whose windows were last checked, and its count then
  std::uint64_t checked_changes_ = 0;
};

}  // namespace

const std::uint8_t* Units(long fd, long unit, long units) {
  static Windows* windows = new Windows;  // lives as long as the process
  return windows->Units(fd, unit, units);
}

}  // namespace tables::read_ahead
