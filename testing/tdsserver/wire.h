// Byte layouts of TDS 5.0: little-endian integers inside messages, the
// 8-byte packet header, token and type codes. Every read is bounds-checked.
#ifndef KELM_TESTING_TDSSERVER_WIRE_H_
#define KELM_TESTING_TDSSERVER_WIRE_H_

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tdsserver::wire {

// Packet types.
inline constexpr std::uint8_t kPacketLanguage = 0x01;  // not used by 5.0 clients
inline constexpr std::uint8_t kPacketLogin = 0x02;
inline constexpr std::uint8_t kPacketReply = 0x04;
inline constexpr std::uint8_t kPacketAttention = 0x06;
inline constexpr std::uint8_t kPacketNormal = 0x0F;
inline constexpr std::uint8_t kStatusLast = 0x01;
inline constexpr std::size_t kHeaderSize = 8;

// Tokens.
inline constexpr std::uint8_t kTokenLanguage = 0x21;
inline constexpr std::uint8_t kTokenLogout = 0x71;
inline constexpr std::uint8_t kTokenReturnStatus = 0x79;
inline constexpr std::uint8_t kTokenLoginAck = 0xAD;
inline constexpr std::uint8_t kTokenParams = 0xD7;
inline constexpr std::uint8_t kTokenRow = 0xD1;
inline constexpr std::uint8_t kTokenCapability = 0xE2;
inline constexpr std::uint8_t kTokenEnvChange = 0xE3;
inline constexpr std::uint8_t kTokenEed = 0xE5;
inline constexpr std::uint8_t kTokenDbRpc = 0xE6;
inline constexpr std::uint8_t kTokenParamFormat = 0xEC;
inline constexpr std::uint8_t kTokenRowFormat = 0xEE;
inline constexpr std::uint8_t kTokenDone = 0xFD;
inline constexpr std::uint8_t kTokenDoneProc = 0xFE;
inline constexpr std::uint8_t kTokenDoneInProc = 0xFF;

// DONE status bits.
inline constexpr std::uint16_t kDoneMore = 0x01;
inline constexpr std::uint16_t kDoneError = 0x02;
inline constexpr std::uint16_t kDoneInTransaction = 0x04;
inline constexpr std::uint16_t kDoneCount = 0x10;
inline constexpr std::uint16_t kDoneAttention = 0x20;

// Data types.
inline constexpr std::uint8_t kImage = 0x22;
inline constexpr std::uint8_t kText = 0x23;
inline constexpr std::uint8_t kVarBinary = 0x25;
inline constexpr std::uint8_t kIntN = 0x26;
inline constexpr std::uint8_t kVarChar = 0x27;
inline constexpr std::uint8_t kBinary = 0x2D;
inline constexpr std::uint8_t kChar = 0x2F;
inline constexpr std::uint8_t kInt1 = 0x30;
inline constexpr std::uint8_t kBit = 0x32;
inline constexpr std::uint8_t kInt2 = 0x34;
inline constexpr std::uint8_t kInt4 = 0x38;
inline constexpr std::uint8_t kDateTime4 = 0x3A;
inline constexpr std::uint8_t kReal = 0x3B;
inline constexpr std::uint8_t kMoney = 0x3C;
inline constexpr std::uint8_t kDateTime = 0x3D;
inline constexpr std::uint8_t kFloat8 = 0x3E;
inline constexpr std::uint8_t kUIntN = 0x44;
inline constexpr std::uint8_t kBitN = 0x68;
inline constexpr std::uint8_t kDecimalN = 0x6A;
inline constexpr std::uint8_t kNumericN = 0x6C;
inline constexpr std::uint8_t kFloatN = 0x6D;
inline constexpr std::uint8_t kMoneyN = 0x6E;
inline constexpr std::uint8_t kDateTimeN = 0x6F;
inline constexpr std::uint8_t kMoney4 = 0x7A;
inline constexpr std::uint8_t kInt8 = 0xBF;
inline constexpr std::uint8_t kLongChar = 0xAF;
inline constexpr std::uint8_t kLongBinary = 0xE1;

// How a type's length is carried in formats and data.
enum class LengthKind { Fixed, OneByte, FourByte, Decimal };
LengthKind length_kind(std::uint8_t type);
// Size of a fixed-length type, 0 if not fixed.
int fixed_size(std::uint8_t type);

class Truncated : public std::runtime_error {
 public:
  Truncated() : std::runtime_error("truncated TDS message") {}
};

// Reads a message body; every accessor throws Truncated past the end.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::string bytes(std::size_t n);
  void skip(std::size_t n);
  std::size_t remaining() const { return data_.size() - pos_; }
  std::size_t position() const { return pos_; }
  bool done() const { return pos_ >= data_.size(); }

 private:
  void need(std::size_t n) const;
  std::string_view data_;
  std::size_t pos_ = 0;
};

// Builds a message body.
class Writer {
 public:
  void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u16(std::uint16_t v);
  void u32(std::uint32_t v);
  void bytes(std::string_view v) { out_.append(v); }
  // A string with a one-byte length in front, cut at 255 bytes.
  void short_string(std::string_view v);
  // Patches a two-byte length at `at` covering everything written after it.
  void patch_u16_length(std::size_t at);
  std::size_t size() const { return out_.size(); }
  std::string& data() { return out_; }

 private:
  std::string out_;
};

// Splits a message into packets of at most `packet_size` bytes (header
// included), the last one flagged.
std::vector<std::string> split_packets(std::uint8_t type, std::string_view body,
                                       int packet_size);

struct PacketHeader {
  std::uint8_t type = 0;
  std::uint8_t status = 0;
  std::uint16_t length = 0;  // header included
};
PacketHeader read_header(std::string_view header);

}  // namespace tdsserver::wire

#endif  // KELM_TESTING_TDSSERVER_WIRE_H_
