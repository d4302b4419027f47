// Image bindings: open and close, header keywords, keyword lists, name
// parts and whole-image operations.
#include "binding.h"
#include "brask.h"
#include "iraf_abi.h"

using brask::binding::guarded;
using brask::binding::with_result;

namespace {

// Header reads of one value type: image handle and keyword in slot 1.
template <class Proc>
auto get_value(Proc proc, brask_handle im, const char *key) {
  return guarded([&] {
    XINT handle = im;
    return proc(&handle, char2iraf(key, 1));
  });
}

// Header writes of one value type; the value goes by the address of a
// working copy of IRAF's own type (an aligned double, a 16-bit short, ...).
template <class IrafValue, class Value>
void put_value(XINT (*proc)(XINT *, XCHAR *, IrafValue *), brask_handle im, const char *key,
               Value value) {
  guarded([&] {
    XINT handle = im;
    IrafValue working = static_cast<IrafValue>(value);
    proc(&handle, char2iraf(key, 1), &working);
  });
}

// Keyword and text value in slots 1 and 2.
void put_text(XINT (*proc)(XINT *, XCHAR *, XCHAR *), brask_handle im, const char *key,
              const char *text) {
  guarded([&] {
    XINT handle = im;
    XCHAR *lkey = char2iraf(key, 1);
    proc(&handle, lkey, char2iraf(text, 2));
  });
}

// One handle argument, no result.
void on_handle(XINT (*proc)(XINT *), brask_handle handle) {
  guarded([&] {
    XINT h = handle;
    proc(&h);
  });
}

// A name in slot 1, a string result in slot 2.
void name_part(XINT (*proc)(XCHAR *, XCHAR *, XINT *), const char *spec, char *out,
               int maxch) {
  with_result(out, maxch, 2, [&](XCHAR *result, XINT *n) {
    proc(char2iraf(spec, 1), result, n);
  });
}

// Two names in slots 1 and 2.
void two_names(XINT (*proc)(XCHAR *, XCHAR *), const char *a, const char *b) {
  guarded([&] {
    XCHAR *first = char2iraf(a, 1);
    proc(first, char2iraf(b, 2));
  });
}

}  // namespace

// --- open, close -------------------------------------------------------------

brask_handle c_immap(const char *name, int mode, brask_handle template_image) {
  return guarded([&] {
    XINT imode = mode, tmpl = template_image;
    return immap_(char2iraf(name, 1), &imode, &tmpl);
  });
}

void c_imunmap(brask_handle im) { on_handle(imunmp_, im); }
void c_imflush(brask_handle im) { on_handle(imfluh_, im); }

// --- header ------------------------------------------------------------------

int c_imgetb(brask_handle im, const char *key) {
  return get_value(imgetb_, im, key) != 0 ? 1 : 0;
}
char c_imgetc(brask_handle im, const char *key) {
  return static_cast<char>(get_value(imgetc_, im, key) & 0xff);
}
double c_imgetd(brask_handle im, const char *key) { return get_value(imgetd_, im, key); }
int c_imgeti(brask_handle im, const char *key) {
  return static_cast<int>(get_value(imgeti_, im, key));
}
std::int64_t c_imgetl(brask_handle im, const char *key) { return get_value(imgetl_, im, key); }
float c_imgetr(brask_handle im, const char *key) { return get_value(imgetr_, im, key); }
short c_imgets(brask_handle im, const char *key) { return get_value(imgets_, im, key); }

void c_imgstr(brask_handle im, const char *key, char *out, int maxch) {
  with_result(out, maxch, 2, [&](XCHAR *result, XINT *n) {
    XINT handle = im;
    imgstr_(&handle, char2iraf(key, 1), result, n);
  });
}

void c_imputb(brask_handle im, const char *key, int value) { put_value(imputb_, im, key, value); }
void c_imputd(brask_handle im, const char *key, double value) { put_value(imputd_, im, key, value); }
void c_imputi(brask_handle im, const char *key, int value) { put_value(imputi_, im, key, value); }
void c_imputl(brask_handle im, const char *key, std::int64_t value) {
  put_value(imputl_, im, key, value);
}
void c_imputr(brask_handle im, const char *key, float value) { put_value(imputr_, im, key, value); }
void c_imputs(brask_handle im, const char *key, short value) { put_value(imputs_, im, key, value); }
void c_impstr(brask_handle im, const char *key, const char *value) {
  put_text(impstr_, im, key, value);
}
void c_imputh(brask_handle im, const char *key, const char *text) {
  put_text(imputh_, im, key, text);
}

void c_imaddb(brask_handle im, const char *key, int value) { put_value(imaddb_, im, key, value); }
void c_imaddd(brask_handle im, const char *key, double value) { put_value(imaddd_, im, key, value); }
void c_imaddi(brask_handle im, const char *key, int value) { put_value(imaddi_, im, key, value); }
void c_imaddl(brask_handle im, const char *key, std::int64_t value) {
  put_value(imaddl_, im, key, value);
}
void c_imaddr(brask_handle im, const char *key, float value) { put_value(imaddr_, im, key, value); }
void c_imadds(brask_handle im, const char *key, short value) { put_value(imadds_, im, key, value); }
void c_imastr(brask_handle im, const char *key, const char *value) {
  put_text(imastr_, im, key, value);
}
void c_imaddf(brask_handle im, const char *key, const char *datatype) {
  put_text(imaddf_, im, key, datatype);
}

void c_imdelf(brask_handle im, const char *key) { get_value(imdelf_, im, key); }
int c_imaccf(brask_handle im, const char *key) {
  return get_value(imaccf_, im, key) != 0 ? 1 : 0;
}
int c_imgftype(brask_handle im, const char *key) {
  return static_cast<int>(get_value(imgfte_, im, key));
}

// --- keyword lists -----------------------------------------------------------

brask_handle c_imofnls(brask_handle im, const char *tmpl) { return get_value(imofns_, im, tmpl); }
brask_handle c_imofnlu(brask_handle im, const char *tmpl) { return get_value(imofnu_, im, tmpl); }

int c_imgnfn(brask_handle list, char *out, int maxch) {
  return static_cast<int>(with_result(out, maxch, 1, [&](XCHAR *result, XINT *n) {
    XINT handle = list;
    return imgnfn_(&handle, result, n);
  }));
}

void c_imcfnl(brask_handle list) { on_handle(imcfnl_, list); }

// --- name parts, whole images ------------------------------------------------

void c_imgsection(const char *spec, char *out, int maxch) { name_part(imgsen_, spec, out, maxch); }
void c_imgimage(const char *spec, char *out, int maxch) { name_part(imgime_, spec, out, maxch); }
void c_imgcluster(const char *spec, char *out, int maxch) { name_part(imgclr_, spec, out, maxch); }

void c_imcopy(const char *oldname, const char *newname) { two_names(imcopy_, oldname, newname); }
void c_imrename(const char *oldname, const char *newname) { two_names(imrene_, oldname, newname); }
void c_imdelete(const char *name) {
  guarded([&] { imdele_(char2iraf(name, 1)); });
}

int c_ximaccess(const char *name, int mode) {
  return static_cast<int>(guarded([&] {
    XINT imode = mode;
    return imaccs_(char2iraf(name, 1), &imode);
  }));
}
