// The store of kept error lines, read back by the error handler.
#include <algorithm>

#include "internal.h"

namespace kvix {

namespace {
constexpr const char* kOverflowLine =
    "***** Error message buffer overflow. Messages will be truncated *****";
}  // namespace

// Each line goes to call_lines_ (up to kCapacity) whether or not the shared store is full. When
// the shared store reaches kCapacity it gets the overflow notice at index kCapacity and
// write_count_ becomes kCapacity + 1, which is why lines_ holds one extra entry.
void MessageStore::append_line(std::string_view piece) {
  if (call_lines_.size() < static_cast<std::size_t>(kCapacity)) call_lines_.emplace_back(piece);
  if (write_count_ >= kCapacity) return;  // full: dropped until read empty
  lines_[static_cast<std::size_t>(write_count_++)].assign(piece);
  if (write_count_ == kCapacity) lines_[static_cast<std::size_t>(write_count_++)] = kOverflowLine;
}

void MessageStore::start_call() {
  call_start_ = write_count_;
  call_lines_.clear();
}

// The earlier lines are those before call_start_ that next() has not yet read; once reading has
// passed call_start_, the min makes that range empty.
void MessageStore::take_all(std::vector<std::string>& call, std::vector<std::string>& earlier) {
  call = std::move(call_lines_);
  earlier.assign(lines_.begin() + std::min(read_position_, call_start_),
                 lines_.begin() + call_start_);
  read_position_ = write_count_ = call_start_ = 0;
  call_lines_.clear();
}

void MessageStore::insert(std::string_view text) {
  for_each_report_line(text, [this](std::string_view piece) { append_line(piece); });
}

const char* MessageStore::next() {
  if (read_position_ == write_count_) {
    read_position_ = 0;
    write_count_ = 0;
    call_start_ = 0;
    call_lines_.clear();
    return nullptr;
  }
  return lines_[static_cast<std::size_t>(read_position_++)].c_str();
}

MessageStore& error_messages() {
  static MessageStore store;
  return store;
}

}  // namespace kvix

// Returns 1 once the store is read empty, otherwise 0 with *line pointing into the store's own
// string, which changes once that line is written again.
int kvix_get_msg(char** line) {
  const char* next = kvix::error_messages().next();
  if (next == nullptr) return 1;
  *line = const_cast<char*>(next);
  return 0;
}
