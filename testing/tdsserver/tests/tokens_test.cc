// Decoding what clients send: typed parameters, and short or malformed input
// that must fail cleanly rather than read past the message.
#include <gtest/gtest.h>

#include "session.h"
#include "state.h"
#include "tokens.h"
#include "wire.h"

namespace tdsserver {
namespace {

using namespace std::string_literals;

// A DBRPC call as DB-Library sends it: name, then PARAMFMT and PARAMS.
std::string rpc_message() {
  wire::Writer w;
  w.u8(wire::kTokenDbRpc);
  // `at` marks the two-byte length placeholder written next; patch_u16_length(at) back-fills it
  // once the body is complete.
  std::size_t at = w.size();
  w.u16(0);
  w.short_string("get_info");
  w.u16(0);
  w.patch_u16_length(at);

  w.u8(wire::kTokenParamFormat);
  at = w.size();
  w.u16(0);
  // The count of parameter formats that follow.
  w.u16(4);
  auto format = [&](const char* name, std::uint8_t status, std::uint8_t type, int size) {
    w.short_string(name);
    w.u8(status);
    w.u32(0);
    w.u8(type);
    // A negative size writes no size byte, as needed for a fixed-size type such as kInt2.
    if (size >= 0) w.u8(static_cast<std::uint8_t>(size));
    w.u8(0);
  };
  format("@n", 0, wire::kIntN, 4);
  format("@f", 0, wire::kFloatN, 8);
  // Status 1 sets bit 0, which read_param_format turns into an output parameter.
  format("@s", 1, wire::kVarChar, 10);
  format("@i2", 0, wire::kInt2, -1);
  w.patch_u16_length(at);

  w.u8(wire::kTokenParams);
  // Values follow in format order: a length of 4 for @n, then -5 as four two's-complement bytes.
  w.u8(4);
  w.u32(static_cast<std::uint32_t>(-5));
  w.u8(8);
  // The double 1.5 is written low word first: zero, then the high word.
  w.u32(0);
  w.u32(0x3FF80000);  // 1.5
  w.u8(0);            // NULL string
  // kInt2 is fixed size, so its value has no length byte in front.
  w.u16(300);
  return w.data();
}

TEST(TokensTest, DecodesTypedRpcParameters) {
  tokens::Request r = tokens::parse_request(rpc_message());
  ASSERT_EQ(r.kind, tokens::Request::Kind::Rpc);
  EXPECT_EQ(r.procedure, "get_info");
  ASSERT_EQ(r.parameters.size(), 4u);
  EXPECT_EQ(r.parameters[0].value.integer, -5);
  EXPECT_EQ(r.parameters[1].value.real, 1.5);
  EXPECT_TRUE(r.parameters[2].output);
  EXPECT_TRUE(r.parameters[2].value.is_null());
  EXPECT_EQ(r.parameters[2].size, 10);
  EXPECT_EQ(r.parameters[3].wire_type, wire::kInt2);
  EXPECT_EQ(r.parameters[3].value.integer, 300);
}

TEST(TokensTest, ShortMessagesFailCleanly) {
  const std::string whole = rpc_message();
  // Every strict prefix of the message is parsed; each may either return or throw wire::Truncated,
  // and any other exception fails the test.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    try {
      tokens::parse_request(whole.substr(0, n));
    } catch (const wire::Truncated&) {
    }
  }
  // A 100-byte body is below the 564 bytes parse_login requires before it reads any field.
  EXPECT_THROW(tokens::parse_login(std::string(100, '\0')), wire::Truncated);
  std::string language = "\x21\xff\xff\x00\x00\x00select"s;
  // The declared length runs past the six text bytes that follow, so reading the text must throw.
  EXPECT_THROW(tokens::parse_request(language), wire::Truncated);
}

TEST(TokensTest, SessionClosesOnGarbageAndForeignProtocols) {
  Server::State state{Options{}};
  state.add_database("master");
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"length below the header", std::string("\x02\x01\x00\x04\x00\x00\x00\x00", 8)},
      {"pre-login of a later protocol", std::string("\x12\x01\x00\x0c\x00\x00\x00\x00" "abcd", 12)},
      {"short login", std::string("\x02\x01\x00\x0c\x00\x00\x00\x00" "abcd", 12)},
  };
  // A fresh session for each case keeps one case's closed state from leaking into the next.
  for (const Case& c : cases) {
    Session session(state, 1);
    session.receive(c.bytes);
    EXPECT_TRUE(session.closing()) << c.what;
    EXPECT_FALSE(session.logged_in()) << c.what;
  }
}

}  // namespace
}  // namespace tdsserver
