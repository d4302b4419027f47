// Library strings (16-bit characters ended by 0) built and read by the
// layer's own code, apart from the numbered conversion slots. Private.
#ifndef KELM_LIB_BRASK_LIBSTRING_H_
#define KELM_LIB_BRASK_LIBSTRING_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "iraf_abi.h"

namespace brask {

// One library character per byte, sign-extended as IRAF expects, then a 0.
inline std::vector<XCHAR> to_library(std::string_view text) {
  std::vector<XCHAR> out;
  out.reserve(text.size() + 1);
  for (char c : text) out.push_back(static_cast<XCHAR>(static_cast<signed char>(c)));
  out.push_back(0);
  return out;
}

// Low 8 bits of each character up to the first 0 or max_chars characters.
inline std::string from_library(const XCHAR *text, std::size_t max_chars) {
  std::string out;
  for (std::size_t i = 0; i < max_chars && text[i] != 0; ++i)
    out.push_back(static_cast<char>(text[i] & 0xff));
  return out;
}

}  // namespace brask

#endif  // KELM_LIB_BRASK_LIBSTRING_H_
