/*
 * Decodes what clients send and encodes what the server sends back in the token stream.
 * parse_login reads fields at fixed offsets of the login record, while parse_request reads one
 * request token and, for an RPC, pairs each parameter format with the value that follows it,
 * decoding values through decode_value. In the other direction, wire_column and wire_output choose
 * a wire type and size for a result column or an output parameter; put_format describes those
 * columns and put_values writes one row for them, so both must be given the same column list. Most
 * put_ functions write a token byte, a zero two-byte length and then back-fill it.
 */
#include "tokens.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "datetime.h"

namespace tdsserver::tokens {
namespace {

using wire::Reader;
using wire::Writer;

// A fixed field of the login record: `width` bytes, then one length byte.
std::string login_field(std::string_view body, std::size_t offset, std::size_t width) {
  // Returns empty when the length byte itself lies at or beyond the end of the body.
  if (offset + width >= body.size()) return {};
  // The length byte is capped at `width`, so a 30-byte field whose length byte reads 200 yields 30
  // bytes.
  std::size_t length = std::min<std::size_t>(static_cast<std::uint8_t>(body[offset + width]), width);
  return std::string(body.substr(offset, length));
}

std::uint64_t little_endian(const std::string& bytes) {
  std::uint64_t v = 0;
  // Bytes are folded from last to first, so {0x34, 0x12} gives 0x1234; beyond eight bytes the
  // earliest ones are shifted out.
  for (std::size_t i = bytes.size(); i-- > 0;) v = (v << 8) | static_cast<std::uint8_t>(bytes[i]);
  return v;
}

std::int64_t signed_little_endian(const std::string& bytes) {
  std::uint64_t v = little_endian(bytes);
  const std::size_t bits = bytes.size() * 8;
  // Sign-extends from the top bit of the last byte: for {0xFB, 0xFF, 0xFF, 0xFF}, v is 0xFFFFFFFB,
  // bit 31 is set, the upper 32 bits are filled and the result is -5; eight bytes need no
  // extension and zero bytes give 0.
  if (bits > 0 && bits < 64 && (v >> (bits - 1)) & 1) v |= ~0ULL << bits;
  return static_cast<std::int64_t>(v);
}

double float_of(const std::string& bytes) {
  // Four bytes are read as a single-precision float; every other size goes through the eight-byte
  // double path.
  if (bytes.size() == 4) {
    std::uint32_t bits = static_cast<std::uint32_t>(little_endian(bytes));
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  std::uint64_t bits = little_endian(bytes);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

Value decode_value(std::uint8_t type, const std::string& data, int scale) {
  using namespace wire;
  switch (type) {
    // These types are decoded as unsigned.
    case kInt1: case kBit: case kBitN: case kUIntN:
      return Value::from_int(static_cast<std::int64_t>(little_endian(data)));
    case kIntN:
      // A one-byte IntN is unsigned and wider ones are signed, so a single 0xFF is 255 but {0xFF,
      // 0xFF} is -1.
      return Value::from_int(data.size() == 1 ? static_cast<std::int64_t>(little_endian(data))
                                              : signed_little_endian(data));
    case kInt2: case kInt4: case kInt8:
      return Value::from_int(signed_little_endian(data));
    case kReal: case kFloat8: case kFloatN:
      return Value::from_float(float_of(data));
    case kMoney: case kMoney4: case kMoneyN: {
      // Eight-byte money is two four-byte halves with the signed high half first; shorter money is
      // one signed little-endian integer. Units are ten-thousandths, so 15000 becomes 1.5.
      std::int64_t units = data.size() == 8
          ? (signed_little_endian(data.substr(0, 4)) << 32) |
                static_cast<std::int64_t>(little_endian(data.substr(4, 4)))
          : signed_little_endian(data);
      return Value::from_float(static_cast<double>(units) / 10000.0);
    }
    case kDecimalN: case kNumericN: {
      // The first byte is the sign and the rest a big-endian magnitude scaled down by `scale`:
      // {0x01, 0x30, 0x39} with scale 2 gives 12345 / 100, negated to -123.45.
      double magnitude = 0;
      for (std::size_t i = 1; i < data.size(); ++i)
        magnitude = magnitude * 256 + static_cast<std::uint8_t>(data[i]);
      magnitude /= std::pow(10.0, scale);
      return Value::from_float(!data.empty() && data[0] ? -magnitude : magnitude);
    }
    case kDateTime: case kDateTimeN: case kDateTime4: {
      WireDateTime w;
      if (data.size() == 4) {
        w.days = static_cast<std::int32_t>(little_endian(data.substr(0, 2)));
        // The second two-byte half is multiplied by 60 * 300 to give ticks, so a value of 1
        // becomes 18000 ticks.
        w.ticks = static_cast<std::uint32_t>(little_endian(data.substr(2, 2)) * 60 * 300);
      } else if (data.size() == 8) {
        w.days = static_cast<std::int32_t>(signed_little_endian(data.substr(0, 4)));
        w.ticks = static_cast<std::uint32_t>(little_endian(data.substr(4, 4)));
      }
      // Sizes other than 4 or 8 leave w as default-constructed before conversion.
      return Value::datetime(to_iso(from_wire(w)));
    }
    case kBinary: case kVarBinary: case kLongBinary: case kImage:
      return Value::binary(data);
    default:
      // Any type not listed above, char and varchar among them, becomes text holding the raw
      // bytes.
      return Value::text(data);
  }
}

// Keeps the decimal scale from a parameter's format next to the parameter, because it is needed
// only later, when the value is decoded.
struct ParamFormat {
  Parameter parameter;
  int scale = 0;
};

std::vector<ParamFormat> read_param_format(Reader& r, bool wide) {
  // The wide form uses a four-byte length and a four-byte status; in both forms the length is
  // skipped and the loop relies on the count instead.
  if (wide) r.u32(); else r.u16();
  const int count = r.u16();
  std::vector<ParamFormat> formats;
  for (int i = 0; i < count; ++i) {
    ParamFormat f;
    f.parameter.name = r.bytes(r.u8());
    const std::uint32_t status = wide ? r.u32() : r.u8();
    // Bit 0 of the status marks an output parameter.
    f.parameter.output = status & 0x01;
    r.u32();  // user type
    f.parameter.wire_type = r.u8();
    // The length kind decides what follows the type byte: nothing for fixed types, whose size
    // comes from fixed_size, one or four size bytes, or three bytes (size, precision, scale) for
    // decimals.
    switch (wire::length_kind(f.parameter.wire_type)) {
      case wire::LengthKind::Fixed: f.parameter.size = wire::fixed_size(f.parameter.wire_type); break;
      case wire::LengthKind::OneByte: f.parameter.size = r.u8(); break;
      case wire::LengthKind::FourByte: f.parameter.size = static_cast<int>(r.u32()); break;
      case wire::LengthKind::Decimal:
        f.parameter.size = r.u8();
        r.u8();  // precision
        f.scale = r.u8();
        break;
    }
    r.skip(r.u8());  // locale
    formats.push_back(std::move(f));
  }
  return formats;
}

// Values arrive in format order and are stored into the formats in place, so read_param_format
// must have filled `formats` first; with no formats, nothing is read.
void read_param_values(Reader& r, std::vector<ParamFormat>& formats) {
  for (ParamFormat& f : formats) {
    Parameter& p = f.parameter;
    std::size_t length = 0;
    switch (wire::length_kind(p.wire_type)) {
      case wire::LengthKind::Fixed: length = static_cast<std::size_t>(p.size); break;
      case wire::LengthKind::FourByte: length = r.u32(); break;
      default: length = r.u8(); break;
    }
    const bool fixed = wire::length_kind(p.wire_type) == wire::LengthKind::Fixed;
    // A zero length means NULL except for fixed types, whose length comes from the format rather
    // than from the message.
    p.value = length == 0 && !fixed ? Value::null() : decode_value(p.wire_type, r.bytes(length), f.scale);
  }
}

std::int64_t int_of(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Int: return v.integer;
    // Floats round to the nearest integer, halves away from zero, so 2.5 gives 3.
    case Value::Kind::Float: return static_cast<std::int64_t>(std::llround(v.real));
    default:
      // Text is parsed with stoll, which takes a leading number such as "12abc" as 12; text with
      // no number gives 0.
      try { return std::stoll(v.bytes); } catch (const std::exception&) { return 0; }
  }
}

double real_of(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Int: return static_cast<double>(v.integer);
    case Value::Kind::Float: return v.real;
    default:
      try { return std::stod(v.bytes); } catch (const std::exception&) { return 0; }
  }
}

std::string text_of(const Value& v) {
  return v.kind == Value::Kind::Text || v.kind == Value::Kind::Binary ? v.bytes : v.to_string();
}

// Maps a column's wire type and size to the user type written by put_format; IntN picks by size
// (1, 2, anything else), FloatN by whether its size is 4, and unlisted types give 0.
std::uint32_t user_type(const WireColumn& c) {
  using namespace wire;
  switch (c.type) {
    case kChar: return 1;
    case kVarChar: return 2;
    case kBinary: return 3;
    case kVarBinary: return 4;
    case kIntN: return c.size == 1 ? 5 : c.size == 2 ? 6 : 7;
    case kFloatN: return c.size == 4 ? 23 : 8;
    case kDateTimeN: return 12;
    case kText: return 19;
    case kImage: return 20;
    default: return 0;
  }
}

}  // namespace

LoginRecord parse_login(std::string_view body) {
  // Requiring 564 bytes up front lets every fixed offset below, up to the packet-size field at 557
  // and its length byte at 563, be read with no further checks.
  if (body.size() < 564) throw wire::Truncated();
  LoginRecord login;
  login.host = login_field(body, 0, 30);
  login.user = login_field(body, 31, 30);
  login.password = login_field(body, 62, 30);
  login.host_process = login_field(body, 93, 30);
  login.application = login_field(body, 140, 30);
  login.server_name = login_field(body, 171, 30);
  // The remote-password field carries passwords longer than the short one:
  // server-name length, password length, password.
  std::string remote = login_field(body, 202, 255);
  // For remote {3, 'a', 'b', 'c', 4, 'w', 'x', 'y', 'z'}, the name length is 3, the password
  // length is read at index 4 and the password is "wxyz"; substr stops early if the stated length
  // runs past the field.
  if (remote.size() >= 2) {
    std::size_t name_length = static_cast<std::uint8_t>(remote[0]);
    // This check keeps remote[1 + name_length] inside the string.
    if (2 + name_length <= remote.size()) {
      std::size_t pw_length = static_cast<std::uint8_t>(remote[1 + name_length]);
      std::string pw = remote.substr(2 + name_length, pw_length);
      // The remote copy replaces the short password only when it is longer, so a password that
      // fits the short field keeps that copy.
      if (pw.size() > login.password.size()) login.password = pw;
    }
  }
  // The four bytes from offset 458 are combined big-endian, first byte highest.
  login.tds_version = static_cast<std::uint32_t>(
      (static_cast<std::uint8_t>(body[458]) << 24) | (static_cast<std::uint8_t>(body[459]) << 16) |
      (static_cast<std::uint8_t>(body[460]) << 8) | static_cast<std::uint8_t>(body[461]));
  login.library = login_field(body, 462, 10);
  login.language = login_field(body, 480, 30);
  std::string size = login_field(body, 557, 6);
  try {
    // The packet size is decimal text: empty or unparsable text gives 512, and anything else is
    // clamped, so "100" gives 512 and "99999" gives 65535.
    login.packet_size = size.empty() ? 512 : std::clamp(std::stoi(size), 512, 65535);
  } catch (const std::exception&) {
    login.packet_size = 512;
  }
  return login;
}

Request parse_request(std::string_view body) {
  Reader r(body);
  Request request;
  // The first byte selects the request kind; an unrecognised token is returned with only `token`
  // set.
  const std::uint8_t token = r.u8();
  switch (token) {
    case wire::kTokenLanguage: {
      const std::uint32_t length = r.u32();
      // The length counts the status byte, so zero cannot hold one, and the text is the remaining
      // length - 1 bytes.
      if (length < 1) throw wire::Truncated();
      r.u8();  // status: parameters follow; none are used here
      request.kind = Request::Kind::Language;
      request.text = r.bytes(length - 1);
      return request;
    }
    case wire::kTokenDbRpc: {
      // The two-byte token length is skipped; parsing follows the fields themselves.
      r.u16();
      request.kind = Request::Kind::Rpc;
      request.procedure = r.bytes(r.u8());
      r.u16();  // options
      std::vector<ParamFormat> formats;
      // Format and value tokens may repeat; a later format replaces the earlier list, and any
      // other token ends the scan with the parameters gathered so far.
      while (!r.done()) {
        const std::uint8_t next = r.u8();
        // 0x20 selects the wide layout in read_param_format.
        if (next == wire::kTokenParamFormat || next == 0x20) {
          formats = read_param_format(r, next == 0x20);
        } else if (next == wire::kTokenParams) {
          read_param_values(r, formats);
        } else {
          break;
        }
      }
      // Every format becomes a parameter, even when no values token followed it.
      for (ParamFormat& f : formats) request.parameters.push_back(std::move(f.parameter));
      return request;
    }
    case wire::kTokenLogout:
      request.kind = Request::Kind::Logout;
      return request;
    default:
      request.token = token;
      return request;
  }
}

WireColumn wire_column(const Column& column) {
  WireColumn w;
  w.name = column.name;
  w.status = 0x20;  // nullable
  // The size starts clamped to 1..255 for character and binary types; the numeric, datetime, text
  // and image cases replace it, and 0x20 marks every column nullable.
  w.size = std::clamp(column.size, 1, 255);
  switch (column.type) {
    // Int sizes other than 1 or 2 become 4, so an eight-byte int column is sent as a four-byte
    // IntN.
    case ColumnType::Int: w.type = wire::kIntN; w.size = column.size == 1 || column.size == 2 ? column.size : 4; break;
    case ColumnType::Float: w.type = wire::kFloatN; w.size = column.size == 4 ? 4 : 8; break;
    case ColumnType::Char: w.type = wire::kChar; break;
    case ColumnType::VarChar: w.type = wire::kVarChar; break;
    case ColumnType::Binary: w.type = wire::kBinary; break;
    case ColumnType::VarBinary: w.type = wire::kVarBinary; break;
    case ColumnType::DateTime: w.type = wire::kDateTimeN; w.size = 8; break;
    case ColumnType::Text: w.type = wire::kText; w.size = 0x7FFFFFFF; break;
    case ColumnType::Image: w.type = wire::kImage; w.size = 0x7FFFFFFF; break;
  }
  return w;
}

WireColumn wire_output(const Parameter& received, const Value& value, OutputWire wire_kind) {
  WireColumn w;
  w.name = received.name;
  w.status = 0;
  const std::uint8_t t = received.wire_type;
  const bool received_text = t == wire::kChar || t == wire::kVarChar || t == wire::kLongChar;
  Value::Kind kind = value.kind;
  // NULL carries no type of its own, so one is taken from the received type: fixed real types give
  // Float, fixed datetimes DateTime and other fixed types Int; among the rest, char types give
  // Text, FloatN Float, IntN Int, DateTimeN DateTime and anything else Binary.
  if (kind == Value::Kind::Null) {
    // A NULL goes back in the received type's nullable form.
    switch (wire::length_kind(t)) {
      case wire::LengthKind::Fixed:
        kind = t == wire::kReal || t == wire::kFloat8 ? Value::Kind::Float
             : t == wire::kDateTime || t == wire::kDateTime4 ? Value::Kind::DateTime
                                                               : Value::Kind::Int;
        break;
      default:
        kind = received_text ? Value::Kind::Text
             : t == wire::kFloatN ? Value::Kind::Float
             : t == wire::kIntN ? Value::Kind::Int
             : t == wire::kDateTimeN ? Value::Kind::DateTime
                                     : Value::Kind::Binary;
    }
  }
  switch (kind) {
    case Value::Kind::Int:
      w.type = wire::kIntN;
      w.size = received.size == 1 || received.size == 2 ? received.size : 4;
      break;
    case Value::Kind::Float:
      w.type = wire::kFloatN;
      w.size = received.size == 4 ? 4 : 8;
      break;
    case Value::Kind::DateTime:
      w.type = wire::kDateTimeN;
      w.size = 8;
      break;
    case Value::Kind::Binary:
      w.type = t == wire::kBinary ? wire::kBinary : wire::kVarBinary;
      // The size is the larger of the declared and the actual length, clamped to 1..255, so a
      // 10-byte parameter returning 300 bytes is declared as 255; put_values also cuts the data to
      // 255.
      w.size = std::clamp(std::max<int>(received.size, static_cast<int>(value.bytes.size())), 1, 255);
      break;
    default: {
      // Text and any other kind land here: OutputWire::Char forces char, AsReceived keeps char
      // only when the parameter arrived as char, and everything else goes as varchar.
      bool as_char = wire_kind == OutputWire::Char ||
                     (wire_kind == OutputWire::AsReceived && t == wire::kChar);
      w.type = as_char ? wire::kChar : wire::kVarChar;
      w.size = std::clamp(std::max<int>(received.size, static_cast<int>(value.bytes.size())), 1, 255);
    }
  }
  return w;
}

void put_login_ack(Writer& w, bool accepted) {
  static const std::string kProduct = "TDS 5.0 test server";
  w.u8(wire::kTokenLoginAck);
  const std::size_t at = w.size();
  w.u16(0);
  // The same token is sent whether or not the login was accepted; only this status byte differs.
  w.u8(accepted ? 5 : 6);
  w.bytes(std::string("\x05\x00\x00\x00", 4));
  w.short_string(kProduct);
  // Product version 11.0: below 12.5.1, so clients send bare names in "use".
  w.bytes(std::string("\x0b\x00\x00\x00", 4));
  w.patch_u16_length(at);
}

void put_database_change(Writer& w, const std::string& to, const std::string& from) {
  w.u8(wire::kTokenEnvChange);
  const std::size_t at = w.size();
  w.u16(0);
  w.u8(1);
  // The new database name comes before the old one.
  w.short_string(to);
  w.short_string(from);
  w.patch_u16_length(at);
}

void put_message(Writer& w, const ServerMessage& m, const std::string& server_name) {
  w.u8(wire::kTokenEed);
  const std::size_t at = w.size();
  w.u16(0);
  w.u32(static_cast<std::uint32_t>(m.number));
  w.u8(static_cast<std::uint8_t>(m.state));
  w.u8(static_cast<std::uint8_t>(m.severity));
  // Messages above severity 10 carry "ZZZZZ" as their state text; lower ones carry an empty
  // string.
  w.short_string(m.severity > 10 ? "ZZZZZ" : "");
  w.u8(0);   // no extended message follows
  w.u16(0);  // transaction state
  // The text is capped at 1024 bytes, so its two-byte length field always holds the real size.
  const std::string text = m.text.substr(0, 1024);
  w.u16(static_cast<std::uint16_t>(text.size()));
  w.bytes(text);
  w.short_string(server_name);
  w.short_string(m.procedure);
  w.u16(static_cast<std::uint16_t>(m.line));
  w.patch_u16_length(at);
}

void put_done(Writer& w, std::uint8_t token, std::uint16_t status, std::uint32_t count) {
  // Done tokens have a fixed layout and no length field, unlike the other tokens here.
  w.u8(token);
  w.u16(status);
  w.u16(0);  // current command
  w.u32(count);
}

void put_return_status(Writer& w, std::int32_t status) {
  w.u8(wire::kTokenReturnStatus);
  w.u32(static_cast<std::uint32_t>(status));
}

void put_format(Writer& w, std::uint8_t token, const std::vector<WireColumn>& columns) {
  w.u8(token);
  const std::size_t at = w.size();
  w.u16(0);
  w.u16(static_cast<std::uint16_t>(columns.size()));
  for (const WireColumn& c : columns) {
    w.short_string(c.name);
    w.u8(c.status);
    // The user type is derived from the wire type and size, not stored on the column.
    w.u32(user_type(c));
    w.u8(c.type);
    switch (wire::length_kind(c.type)) {
      case wire::LengthKind::FourByte:
        w.u32(static_cast<std::uint32_t>(c.size));
        // Text and image columns also carry a two-byte table-name length, written as zero.
        if (c.type == wire::kText || c.type == wire::kImage) {
          w.u16(0);  // table name
        }
        break;
      case wire::LengthKind::OneByte:
        w.u8(static_cast<std::uint8_t>(c.size));
        break;
      default:
        break;
    }
    w.u8(0);  // locale
  }
  w.patch_u16_length(at);
}

void put_values(Writer& w, std::uint8_t token, const std::vector<WireColumn>& columns,
                const std::vector<Value>& values, std::size_t textsize) {
  // Expects the same columns as the format just sent; columns beyond `values` are written from a
  // default-constructed Value.
  w.u8(token);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const WireColumn& c = columns[i];
    const Value& v = i < values.size() ? values[i] : Value{};
    switch (c.type) {
      case wire::kIntN: {
        if (v.is_null()) { w.u8(0); break; }
        // Ints are written little-endian in c.size bytes, keeping only the low bytes, so 300 in a
        // one-byte column goes out as 44.
        std::uint64_t x = static_cast<std::uint64_t>(int_of(v));
        w.u8(static_cast<std::uint8_t>(c.size));
        for (int b = 0; b < c.size; ++b) w.u8(static_cast<std::uint8_t>(x >> (8 * b)));
        break;
      }
      case wire::kFloatN: {
        if (v.is_null()) { w.u8(0); break; }
        w.u8(static_cast<std::uint8_t>(c.size));
        if (c.size == 4) {
          float f = static_cast<float>(real_of(v));
          std::uint32_t bits;
          std::memcpy(&bits, &f, 4);
          w.u32(bits);
        } else {
          double d = real_of(v);
          std::uint64_t bits;
          std::memcpy(&bits, &d, 8);
          // The low 32 bits go first, so the eight bytes come out in the order float_of reads
          // back.
          w.u32(static_cast<std::uint32_t>(bits));
          w.u32(static_cast<std::uint32_t>(bits >> 32));
        }
        break;
      }
      case wire::kDateTimeN: {
        // A datetime string that parse_date rejects is sent as NULL instead of failing the row.
        auto parsed = v.is_null() ? std::nullopt : parse_date(v.bytes);
        if (!parsed) { w.u8(0); break; }
        WireDateTime dt = to_wire(*parsed);
        w.u8(8);
        w.u32(static_cast<std::uint32_t>(dt.days));
        w.u32(dt.ticks);
        break;
      }
      case wire::kText: case wire::kImage: {
        if (v.is_null()) { w.u8(0); break; }
        // The data is cut to textsize bytes, so a zero textsize sends an empty value with length
        // 0.
        std::string data = text_of(v).substr(0, textsize);
        w.u8(16);
        w.bytes(std::string(16, '\x01'));  // text pointer
        w.bytes(std::string(8, '\0'));     // timestamp
        w.u32(static_cast<std::uint32_t>(data.size()));
        w.bytes(data);
        break;
      }
      default: {  // char, varchar, binary, varbinary
        if (v.is_null()) { w.u8(0); break; }
        const bool binary = c.type == wire::kBinary || c.type == wire::kVarBinary;
        std::string data = text_of(v).substr(0, 255);
        // Char values are padded with spaces to the declared size, so "ab" in a five-byte char
        // column goes as "ab   ".
        if (c.type == wire::kChar && static_cast<int>(data.size()) < c.size)
          data.resize(static_cast<std::size_t>(c.size), ' ');
        // A zero length means NULL, so an empty value goes as one blank (or byte).
        if (data.empty()) data = binary ? std::string(1, '\0') : " ";
        w.short_string(data);
      }
    }
  }
}

}  // namespace tdsserver::tokens
