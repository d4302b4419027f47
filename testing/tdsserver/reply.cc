/*
 * Builds one reply's token stream in a wire::Writer and applies at most one injected fault at the
 * position it names. Each position hook (start, statement, result_set) checks whether the fault is
 * armed there and calls fire. Errors, drops, resets and stalls leave by throwing Abort. A
 * corruption only records the current offset, and body() overwrites that byte once it has been
 * written.
 */
#include "reply.h"

#include "tokens.h"

namespace tdsserver {

void Reply::fire() {
  // The fault is copied and cleared before any throw, so a caller that catches Abort and keeps
  // writing can never fire it again.
  Fault f = *fault_;
  fault_.reset();
  using Ending = Abort::Ending;
  switch (f.kind) {
    case Fault::Kind::Drop: throw Abort{Ending::kDrop, 0};
    case Fault::Kind::Reset: throw Abort{Ending::kReset, 0};
    case Fault::Kind::Stall: throw Abort{Ending::kStall, 0};
    case Fault::Kind::Corrupt:
      // The offset is the current size, which is the index of the next byte written: after 120
      // bytes, byte 120 is the one replaced.
      corrupt_offset_ = out_.data().size();
      corrupt_byte_ = f.byte;
      return;
    default:
      message(ServerMessage{f.number, f.severity, f.state, f.text, {}, 1});
      throw Abort{Ending::kError, f.number};
  }
}

std::string& Reply::body() {
  std::string& bytes = out_.data();
  // If nothing has been written since the fault fired, the mark stays and waits for a later call.
  if (corrupt_offset_ && *corrupt_offset_ < bytes.size()) {
    bytes[*corrupt_offset_] = static_cast<char>(corrupt_byte_);
    corrupt_offset_.reset();
  }
  return bytes;
}

void Reply::start() {
  if (fault_ && fault_->at == Fault::At::BeforeResults) fire();
}

void Reply::statement(int number) {
  if (fault_ && fault_->at == Fault::At::InStatement && fault_->statement == number) fire();
}

std::size_t Reply::result_set(const ResultSet& result) {
  ++result_sets_;
  rows_in_set_ = 0;
  std::vector<tokens::WireColumn> columns;
  for (const Column& c : result.columns) columns.push_back(tokens::wire_column(c));
  tokens::put_format(out_, wire::kTokenRowFormat, columns);
  // A corruption fires without ending the reply: the fault is gone after it.
  const auto armed = [&](Fault::At at) { return fault_ && result_sets_ == 1 && fault_->at == at; };
  if (armed(Fault::At::AfterRowFormat)) fire();
  for (const auto& row : result.rows) {
    // With rows set to 2, this fires after two rows have been sent, before the third. If the set
    // has only two rows or fewer, the check after the loop fires instead.
    if (armed(Fault::At::AfterRows) && rows_in_set_ == static_cast<std::size_t>(fault_->rows))
      fire();
    tokens::put_values(out_, wire::kTokenRow, columns, row, textsize_);
    ++rows_in_set_;
  }
  if (armed(Fault::At::AfterRows)) fire();
  return rows_in_set_;
}

void Reply::message(const ServerMessage& m) { tokens::put_message(out_, m, server_name_); }

void Reply::done(std::uint8_t token, std::uint16_t status, std::uint32_t count) {
  tokens::put_done(out_, token, status, count);
}

}  // namespace tdsserver
