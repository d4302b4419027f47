// The binding pattern shared by every image (and table) binding. Private.
//
// Order, which tests and callers rely on: result slots are grown first, the
// error state is cleared, an IRAF error-handler level is opened, string
// arguments go into slots 1, 2, ... in argument order, the procedure is
// called with every argument by address, the level is closed and a posted
// error copied into the state, and string results are converted back (after
// a failure too). An image binding checks its arguments first, inside the
// level (image_checks.h); a call it refuses never reaches IRAF.
#ifndef KELM_LIB_BRASK_BINDING_H_
#define KELM_LIB_BRASK_BINDING_H_

#include <cstddef>
#include <string>
#include <type_traits>

#include "brask.h"
#include "iraf_abi.h"

namespace brask::binding {

// Makes the current call fail with code and message, as a failure IRAF
// posted would (the top posted handler runs too). For a call the layer
// refuses before IRAF sees it.
void refuse(int code, const std::string &message);

// Closes the handler level opened for a binding call; after a failure the
// state is set and IRAF's scratch stack goes back to mark. A failing IRAF
// procedure returns without releasing what it took from that stack (IRAF's
// own main releases it after every failed task), so without this each
// failed call would keep its scratch storage for the rest of the process.
inline void close_level(XINT mark) {
  if (xerpoi_() == 0) return;
  sfree_(&mark);
  set_braskerr();
}

// Runs body (argument conversion and the IRAF call) inside a handler level.
template <class F>
auto guarded(F &&body) -> decltype(body()) {
  clear_braskerr();
  XINT mark = 0;
  smark_(&mark);
  xerpsh_();
  if constexpr (std::is_void_v<decltype(body())>) {
    body();
    close_level(mark);
  } else {
    auto value = body();
    close_level(mark);
    return value;
  }
}

// As guarded, with one string result travelling in slot: body receives the
// slot's buffer and the maximum length, both to be passed to IRAF.
template <class F>
auto with_result(char *out, int maxch, int slot, F &&body)
    -> decltype(body(static_cast<XCHAR *>(nullptr), static_cast<XINT *>(nullptr))) {
  const std::size_t n = maxch > 0 ? static_cast<std::size_t>(maxch) : 0;
  CH2I_chk_buffer(slot, n);
  XCHAR *result = CH2I_buffer(slot);
  XINT iraf_maxch = static_cast<XINT>(n);
  auto copy_back = [&] {
    if (out != nullptr) iraf2char(out, n, slot);
  };
  if constexpr (std::is_void_v<decltype(body(result, &iraf_maxch))>) {
    guarded([&] { body(result, &iraf_maxch); });
    copy_back();
  } else {
    auto value = guarded([&] { return body(result, &iraf_maxch); });
    copy_back();
    return value;
  }
}

// A buffer index of IRAF's memory array, in units of T, as a pointer.
template <class T>
T *pixel_pointer(XINT index) {
  return reinterpret_cast<T *>(iraf::mem_address(index, static_cast<XINT>(sizeof(T))));
}

}  // namespace brask::binding

#endif  // KELM_LIB_BRASK_BINDING_H_
