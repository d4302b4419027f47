/*
 * Renders a Value as text: NULL, decimal integers, floats to 15 significant digits, binary as
 * lowercase hex after 0x, and any other kind as its raw bytes.
 */
#include <cstdio>

#include "tdsserver.h"

namespace tdsserver {

std::string Value::to_string() const {
  switch (kind) {
    case Kind::Null: return "NULL";
    case Kind::Int: return std::to_string(integer);
    case Kind::Float: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.15g", real);
      return buf;
    }
    case Kind::Binary: {
      static const char kHex[] = "0123456789abcdef";
      std::string out = "0x";
      for (unsigned char c : bytes) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
      }
      return out;
    }
    default: return bytes;
  }
}

}  // namespace tdsserver
