/*
 * Encodes and decodes TDS 5.0 byte layouts. Reader and Writer move little-endian integers in and
 * out of message bodies, and every Reader accessor calls need() first, so a short body throws
 * Truncated. split_packets wraps a finished body in numbered packets, and read_header decodes a
 * packet header on the way in.
 */
#include "wire.h"

#include <algorithm>

namespace tdsserver::wire {

LengthKind length_kind(std::uint8_t type) {
  // Fixed types are tested first, so only variable types reach the switch, and any unlisted
  // variable type gets a one-byte length.
  if (fixed_size(type) > 0) return LengthKind::Fixed;
  switch (type) {
    case kText: case kImage: case kLongChar: case kLongBinary:
      return LengthKind::FourByte;
    case kDecimalN: case kNumericN:
      return LengthKind::Decimal;
    default:
      return LengthKind::OneByte;
  }
}

int fixed_size(std::uint8_t type) {
  switch (type) {
    case kInt1: case kBit: return 1;
    case kInt2: return 2;
    case kInt4: case kDateTime4: case kReal: case kMoney4: return 4;
    case kMoney: case kDateTime: case kFloat8: case kInt8: return 8;
    default: return 0;
  }
}

void Reader::need(std::size_t n) const {
  // Compares against the remaining count rather than computing pos_ + n, so a huge n cannot wrap
  // around; pos_ never passes data_.size().
  if (n > data_.size() - pos_) throw Truncated();
}

std::uint8_t Reader::u8() {
  need(1);
  return static_cast<std::uint8_t>(data_[pos_++]);
}

std::uint16_t Reader::u16() {
  need(2);
  std::uint16_t v = static_cast<std::uint8_t>(data_[pos_]) |
                    static_cast<std::uint16_t>(static_cast<std::uint8_t>(data_[pos_ + 1]) << 8);
  pos_ += 2;
  return v;
}

std::uint32_t Reader::u32() {
  std::uint32_t lo = u16();
  std::uint32_t hi = u16();
  // Low word first: bytes 01 02 03 04 give 0x04030201.
  return lo | (hi << 16);
}

std::string Reader::bytes(std::size_t n) {
  need(n);
  std::string v(data_.substr(pos_, n));
  pos_ += n;
  return v;
}

void Reader::skip(std::size_t n) {
  need(n);
  pos_ += n;
}

void Writer::u16(std::uint16_t v) {
  u8(static_cast<std::uint8_t>(v & 0xFF));
  u8(static_cast<std::uint8_t>(v >> 8));
}

void Writer::u32(std::uint32_t v) {
  u16(static_cast<std::uint16_t>(v & 0xFFFF));
  u16(static_cast<std::uint16_t>(v >> 16));
}

void Writer::short_string(std::string_view v) {
  // Longer strings lose their tail without notice, so the length fits in one byte.
  std::string_view cut = v.substr(0, 255);
  u8(static_cast<std::uint8_t>(cut.size()));
  bytes(cut);
}

void Writer::patch_u16_length(std::size_t at) {
  // The two length bytes themselves are not counted: with at = 10 and 20 bytes written, the length
  // is 8.
  std::size_t length = out_.size() - at - 2;
  if (length > 0xFFFF) throw std::length_error("TDS token longer than 65535 bytes");
  out_[at] = static_cast<char>(length & 0xFF);
  out_[at + 1] = static_cast<char>(length >> 8);
}

std::vector<std::string> split_packets(std::uint8_t type, std::string_view body,
                                       int packet_size) {
  // Packet sizes below 64 are raised to 64, so each packet carries at least 56 payload bytes.
  const std::size_t payload =
      static_cast<std::size_t>(std::max(packet_size, 64)) - kHeaderSize;
  std::vector<std::string> packets;
  std::size_t pos = 0;
  std::uint8_t number = 1;
  // A do-while loop, so an empty body still yields one header-only packet flagged last.
  do {
    std::size_t n = std::min(payload, body.size() - pos);
    bool last = pos + n == body.size();
    std::string packet;
    std::size_t length = n + kHeaderSize;
    packet.push_back(static_cast<char>(type));
    packet.push_back(static_cast<char>(last ? kStatusLast : 0));
    // Unlike message contents, the header length is big-endian and includes the 8 header bytes.
    packet.push_back(static_cast<char>(length >> 8));
    packet.push_back(static_cast<char>(length & 0xFF));
    packet.append("\0\0", 2);  // spid
    packet.push_back(static_cast<char>(number++));
    packet.push_back('\0');  // window
    packet.append(body.substr(pos, n));
    packets.push_back(std::move(packet));
    pos += n;
  } while (pos < body.size());
  return packets;
}

PacketHeader read_header(std::string_view header) {
  if (header.size() < kHeaderSize) throw Truncated();
  PacketHeader h;
  h.type = static_cast<std::uint8_t>(header[0]);
  h.status = static_cast<std::uint8_t>(header[1]);
  h.length = static_cast<std::uint16_t>((static_cast<std::uint8_t>(header[2]) << 8) |
                                        static_cast<std::uint8_t>(header[3]));
  return h;
}

}  // namespace tdsserver::wire
