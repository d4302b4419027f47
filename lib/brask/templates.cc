// Image-template bindings. Kept apart from the other image bindings:
// IRAF's template expansion brings in its VOTable support (and with it
// expat, curl and CFITSIO), which a program that never expands a template
// should not have to link. A list handle that is not open is refused
// before IRAF sees it (image_checks.h).
#include "binding.h"
#include "brask.h"
#include "image_checks.h"
#include "iraf_abi.h"
#include "open_handles.h"

using brask::binding::guarded;
using brask::binding::with_result;
using brask::handles::List;

namespace {

brask_handle opened(brask_handle list) {
  if (c_iraferr() == 0) brask::handles::add_list(List::kTemplate, list);
  return list;
}

bool is_open(const char *call, brask_handle list) {
  return brask::checks::list(call, List::kTemplate, list);
}

}  // namespace

brask_handle c_imtopen(const char *tmpl) {
  return opened(guarded([&] { return imtopn_(char2iraf(tmpl, 1)); }));
}
brask_handle c_imtopenp(const char *param) {
  return opened(guarded([&] { return imtopp_(char2iraf(param, 1)); }));
}
int c_imtlen(brask_handle list) {
  return static_cast<int>(guarded([&]() -> XINT {
    if (!is_open("c_imtlen", list)) return 0;
    XINT handle = list;
    return imtlen_(&handle);
  }));
}
void c_imtrew(brask_handle list) {
  guarded([&] {
    if (!is_open("c_imtrew", list)) return;
    XINT handle = list;
    imtrew_(&handle);
  });
}

int c_imtgetim(brask_handle list, char *out, int maxch) {
  return static_cast<int>(with_result(out, maxch, 1, [&](XCHAR *result, XINT *n) -> XINT {
    if (!is_open("c_imtgetim", list)) return 0;
    XINT handle = list;
    return imtgem_(&handle, result, n);
  }));
}

int c_imtrgetim(brask_handle list, int index, char *out, int maxch) {
  return static_cast<int>(with_result(out, maxch, 1, [&](XCHAR *result, XINT *n) -> XINT {
    if (!is_open("c_imtrgetim", list)) return 0;
    XINT handle = list, i = index;
    return imtrgm_(&handle, &i, result, n);
  }));
}

void c_imtclose(brask_handle list) {
  guarded([&] {
    if (!is_open("c_imtclose", list)) return;
    brask::handles::remove_list(List::kTemplate, list);
    XINT handle = list;
    imtcle_(&handle);
  });
}

int c_imt_mapname(const char *tmpl, char *out, int maxch) {
  return static_cast<int>(with_result(out, maxch, 2, [&](XCHAR *result, XINT *n) {
    return imtmae_(char2iraf(tmpl, 1), result, n);
  }));
}
