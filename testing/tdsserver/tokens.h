// The TDS 5.0 token codec: the login record and requests the client sends,
// and the reply tokens the server writes. Every byte layout lives here.
#ifndef KELM_TESTING_TDSSERVER_TOKENS_H_
#define KELM_TESTING_TDSSERVER_TOKENS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "message.h"
#include "tdsserver.h"
#include "wire.h"

namespace tdsserver::tokens {

struct LoginRecord {
  std::string host, user, password, host_process, application, server_name, library, language;
  std::uint32_t tds_version = 0;
  int packet_size = 512;
};
// Throws wire::Truncated for a short record.
LoginRecord parse_login(std::string_view body);

struct Request {
  enum class Kind { Language, Rpc, Logout, Unknown };
  Kind kind = Kind::Unknown;
  std::string text;             // Language
  std::string procedure;        // Rpc
  std::vector<Parameter> parameters;
  std::uint8_t token = 0;       // Unknown: the token seen
};
// Throws wire::Truncated for a short message.
Request parse_request(std::string_view body);

// A column or parameter as described on the wire.
struct WireColumn {
  std::string name;
  std::uint8_t type = wire::kVarChar;
  int size = 255;
  std::uint8_t status = 0;
};
WireColumn wire_column(const Column& column);
// The wire form of an output parameter holding `value`.
WireColumn wire_output(const Parameter& received, const Value& value, OutputWire wire);

void put_login_ack(wire::Writer& w, bool accepted);
void put_database_change(wire::Writer& w, const std::string& to, const std::string& from);
void put_message(wire::Writer& w, const ServerMessage& m, const std::string& server_name);
void put_done(wire::Writer& w, std::uint8_t token, std::uint16_t status, std::uint32_t count);
void put_return_status(wire::Writer& w, std::int32_t status);
// ROWFMT or PARAMFMT.
void put_format(wire::Writer& w, std::uint8_t token, const std::vector<WireColumn>& columns);
// ROW or PARAMS; text and image values are cut at `textsize`.
void put_values(wire::Writer& w, std::uint8_t token, const std::vector<WireColumn>& columns,
                const std::vector<Value>& values, std::size_t textsize);

}  // namespace tdsserver::tokens

#endif  // KELM_TESTING_TDSSERVER_TOKENS_H_
