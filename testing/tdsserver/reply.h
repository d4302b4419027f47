// One reply message under construction, with the request's injected fault
// applied at its position: before any token, at the start of statement j,
// after the first result set's row format, or after k of its rows.
#ifndef KELM_TESTING_TDSSERVER_REPLY_H_
#define KELM_TESTING_TDSSERVER_REPLY_H_

#include <optional>
#include <string>

#include "message.h"
#include "tdsserver.h"
#include "wire.h"

namespace tdsserver {

class Reply {
 public:
  // Thrown once an injected error has been written, or when the connection
  // is to be dropped, reset or stalled; the owner ends the reply (or the
  // connection) so.
  struct Abort {
    enum class Ending { kError, kDrop, kReset, kStall };
    Ending ending = Ending::kError;
    int number = 0;  // kError: the message number
  };

  // `textsize` is read at each row: "set textsize" takes effect within the batch.
  Reply(std::optional<Fault> fault, std::string server_name, const std::size_t& textsize)
      : fault_(std::move(fault)), server_name_(std::move(server_name)), textsize_(textsize) {}

  void start();                    // BeforeResults
  void statement(int number);      // InStatement, 1-based
  // ROWFMT and ROW tokens (no DONE); returns the rows sent.
  std::size_t result_set(const ResultSet& result);
  void message(const ServerMessage& m);
  void done(std::uint8_t token, std::uint16_t status, std::uint32_t count);

  std::size_t rows_in_current_set() const { return rows_in_set_; }
  wire::Writer& writer() { return out_; }
  // The reply so far, an injected corruption applied once its byte is there.
  std::string& body();

 private:
  // Applies the fault at the current position: throws Abort, except for a
  // corruption, which marks the next byte written.
  void fire();

  std::optional<Fault> fault_;
  std::string server_name_;
  const std::size_t& textsize_;
  wire::Writer out_;
  int result_sets_ = 0;
  std::size_t rows_in_set_ = 0;
  std::optional<std::size_t> corrupt_offset_;
  std::uint8_t corrupt_byte_ = 0;
};

}  // namespace tdsserver

#endif  // KELM_TESTING_TDSSERVER_REPLY_H_
