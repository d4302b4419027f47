// Image bindings: open and close, header keywords, keyword lists, name
// parts and whole-image operations. Every binding that takes an image or
// list handle refuses one that is not open (image_checks.h) before IRAF
// sees it; c_immap keeps broken FITS files away from IRAF (fits_check.h);
// keyword values go onto header cards whole or are refused, and number
// cards are written and read with every digit (header_cards.h); a FITS
// image's title is read from and written onto its OBJECT card whole
// (fits_title.h).
#include <limits>
#include <optional>
#include <string>

#include "binding.h"
#include "brask.h"
#include "fits_check.h"
#include "fits_title.h"
#include "header_cards.h"
#include "image_checks.h"
#include "iraf_abi.h"
#include "open_handles.h"
#include "pixel_puts.h"

using brask::binding::guarded;
using brask::binding::with_result;
using brask::handles::List;

namespace {

// Header reads of one value type: image handle and keyword in slot 1. A
// refused call gives 0.
template <class Proc>
auto get_value(const char *call, Proc proc, brask_handle im, const char *key) {
  return guarded([&]() -> decltype(proc(nullptr, nullptr)) {
    if (!brask::checks::image(call, im)) return {};
    XINT handle = im;
    return proc(&handle, char2iraf(key, 1));
  });
}

// A number keyword's value read from its card's text where it has one
// (header_cards.h), else by IRAF's own read.
template <class Read, class Proc>
auto get_number(const char *call, Read read, Proc proc, brask_handle im, const char *key) {
  return get_value(
      call,
      [&](XINT *handle, XCHAR *lkey) -> decltype(proc(handle, lkey)) {
        if (const auto value = read(im, key)) return *value;
        return proc(handle, lkey);
      },
      im, key);
}

// An integer keyword as the caller's type T: an integer card's value
// exactly, any other through IRAF's 64-bit read; a value beyond T is
// refused, naming the keyword, not cut.
template <class T>
T get_integer(const char *call, const char *type_name, brask_handle im, const char *key) {
  const XINT value = get_number(call, brask::header_cards::read_long, imgeti_, im, key);
  if (value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max()) {
    return static_cast<T>(value);
  }
  brask::binding::refuse(brask::header_cards::kNotHeld,
                         "Image header parameter value does not fit " + std::string(type_name) +
                             " (" + std::string(key) + ": " + std::to_string(value) + ")");
  return 0;
}

void keep_irafs_text(brask_handle, const char *, auto) {}

// Header writes of one value type; the value goes by the address of a
// working copy of IRAF's own type (an aligned double, a 16-bit short, ...).
// Once IRAF has written the card, rewrite gives it the value's own digits.
template <class IrafValue, class Value, class Rewrite = decltype(&keep_irafs_text<Value>)>
void put_value(const char *call, XINT (*proc)(XINT *, XCHAR *, IrafValue *), brask_handle im,
               const char *key, Value value, Rewrite rewrite = &keep_irafs_text<Value>) {
  guarded([&] {
    if (!brask::checks::image(call, im)) return;
    XINT handle = im;
    IrafValue working = static_cast<IrafValue>(value);
    proc(&handle, char2iraf(key, 1), &working);
  });
  if (c_iraferr() == 0) rewrite(im, key, value);
}

std::optional<std::string> text_as_given(brask_handle, const char *, const char *text) {
  return std::string(text == nullptr ? "" : text);
}

// Keyword and text value in slots 1 and 2; the text as prepare gives it
// (nullopt: refused), for a card as the card is to hold it.
void put_text(const char *call, XINT (*proc)(XINT *, XCHAR *, XCHAR *), brask_handle im,
              const char *key, const char *text,
              std::optional<std::string> (*prepare)(brask_handle, const char *, const char *)) {
  guarded([&] {
    if (!brask::checks::image(call, im)) return;
    const std::optional<std::string> card_text = prepare(im, key, text);
    if (!card_text) return;
    XINT handle = im;
    XCHAR *lkey = char2iraf(key, 1);
    proc(&handle, lkey, char2iraf(card_text->c_str(), 2));
  });
}

// A keyword list of an image, kept as open when IRAF gives one.
brask_handle open_list(const char *call, XINT (*proc)(XINT *, XCHAR *), brask_handle im,
                       const char *tmpl) {
  const brask_handle list = get_value(call, proc, im, tmpl);
  if (c_iraferr() == 0) brask::handles::add_list(List::kKeywords, list);
  return list;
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
  int fits_bitpix = 0;
  const brask_handle im = guarded([&]() -> XINT {
    if (template_image != 0 && !brask::checks::image("c_immap", template_image)) return 0;
    if (!brask::fits_check::may_open(name, mode, &fits_bitpix)) return 0;
    XINT imode = mode, tmpl = template_image;
    return immap_(char2iraf(name, 1), &imode, &tmpl);
  });
  if (c_iraferr() == 0) {
    brask::handles::add_image(im, mode, name, fits_bitpix);
    brask::fits_title::read_at_open(im);
  }
  return im;
}

// The handle is given up whatever IRAF reports: an image IRAF could not
// close cleanly is not to be used again. Pixels put that the image's type
// cannot hold are refused, and written as the nearest it holds
// (pixel_puts.h); a FITS image's title is handed to IRAF for its card
// (fits_title.h).
void c_imunmap(brask_handle im) {
  guarded([&] {
    if (!brask::checks::image("c_imunmap", im)) return;
    brask::pixel_puts::write_at_unmap(im);
    brask::fits_title::before_write(im);
    brask::handles::remove_image(im);
    XINT handle = im;
    imunmp_(&handle);
  });
}

void c_imflush(brask_handle im) {
  guarded([&] {
    if (!brask::checks::image("c_imflush", im)) return;
    if (!brask::pixel_puts::may_write("c_imflush", im)) return;
    const std::optional<std::string> title = brask::fits_title::before_write(im);
    XINT handle = im;
    imfluh_(&handle);
    if (title) brask::fits_title::after_write(im, *title);
  });
}

// --- header ------------------------------------------------------------------

int c_imgetb(brask_handle im, const char *key) {
  return get_value("c_imgetb", imgetb_, im, key) != 0 ? 1 : 0;
}
char c_imgetc(brask_handle im, const char *key) {
  return static_cast<char>(get_value("c_imgetc", imgetc_, im, key) & 0xff);
}
double c_imgetd(brask_handle im, const char *key) {
  return get_number("c_imgetd", brask::header_cards::read_double, imgetd_, im, key);
}
int c_imgeti(brask_handle im, const char *key) {
  return get_integer<int>("c_imgeti", "an int", im, key);
}
std::int64_t c_imgetl(brask_handle im, const char *key) {
  return get_number("c_imgetl", brask::header_cards::read_long, imgetl_, im, key);
}
float c_imgetr(brask_handle im, const char *key) {
  return get_number("c_imgetr", brask::header_cards::read_real, imgetr_, im, key);
}
short c_imgets(brask_handle im, const char *key) {
  return get_integer<short>("c_imgets", "a short", im, key);
}

void c_imgstr(brask_handle im, const char *key, char *out, int maxch) {
  with_result(out, maxch, 2, [&](XCHAR *result, XINT *n) {
    if (!brask::checks::image("c_imgstr", im)) return;
    XINT handle = im;
    imgstr_(&handle, char2iraf(key, 1), result, n);
  });
}

void c_imputb(brask_handle im, const char *key, int value) {
  put_value("c_imputb", imputb_, im, key, value);
}
void c_imputd(brask_handle im, const char *key, double value) {
  put_value("c_imputd", imputd_, im, key, value, brask::header_cards::rewrite_double);
}
void c_imputi(brask_handle im, const char *key, int value) {
  put_value("c_imputi", imputi_, im, key, value);
}
void c_imputl(brask_handle im, const char *key, std::int64_t value) {
  put_value("c_imputl", imputl_, im, key, value, brask::header_cards::rewrite_long);
}
void c_imputr(brask_handle im, const char *key, float value) {
  put_value("c_imputr", imputr_, im, key, value, brask::header_cards::rewrite_real);
}
void c_imputs(brask_handle im, const char *key, short value) {
  put_value("c_imputs", imputs_, im, key, value);
}
void c_impstr(brask_handle im, const char *key, const char *value) {
  put_text("c_impstr", impstr_, im, key, value, brask::header_cards::text_for_card);
}
void c_imputh(brask_handle im, const char *key, const char *text) {
  put_text("c_imputh", imputh_, im, key, text, brask::header_cards::commentary_text);
}

void c_imaddb(brask_handle im, const char *key, int value) {
  put_value("c_imaddb", imaddb_, im, key, value);
}
void c_imaddd(brask_handle im, const char *key, double value) {
  put_value("c_imaddd", imaddd_, im, key, value, brask::header_cards::rewrite_double);
}
void c_imaddi(brask_handle im, const char *key, int value) {
  put_value("c_imaddi", imaddi_, im, key, value);
}
void c_imaddl(brask_handle im, const char *key, std::int64_t value) {
  put_value("c_imaddl", imaddl_, im, key, value, brask::header_cards::rewrite_long);
}
void c_imaddr(brask_handle im, const char *key, float value) {
  put_value("c_imaddr", imaddr_, im, key, value, brask::header_cards::rewrite_real);
}
void c_imadds(brask_handle im, const char *key, short value) {
  put_value("c_imadds", imadds_, im, key, value);
}
void c_imastr(brask_handle im, const char *key, const char *value) {
  put_text("c_imastr", imastr_, im, key, value, brask::header_cards::text_for_card);
}
void c_imaddf(brask_handle im, const char *key, const char *datatype) {
  put_text("c_imaddf", imaddf_, im, key, datatype, text_as_given);
}

void c_imdelf(brask_handle im, const char *key) { get_value("c_imdelf", imdelf_, im, key); }
int c_imaccf(brask_handle im, const char *key) {
  return get_value("c_imaccf", imaccf_, im, key) != 0 ? 1 : 0;
}
int c_imgftype(brask_handle im, const char *key) {
  return static_cast<int>(get_value("c_imgftype", imgfte_, im, key));
}

// --- keyword lists -----------------------------------------------------------

brask_handle c_imofnls(brask_handle im, const char *tmpl) {
  return open_list("c_imofnls", imofns_, im, tmpl);
}
brask_handle c_imofnlu(brask_handle im, const char *tmpl) {
  return open_list("c_imofnlu", imofnu_, im, tmpl);
}

int c_imgnfn(brask_handle list, char *out, int maxch) {
  return static_cast<int>(with_result(out, maxch, 1, [&](XCHAR *result, XINT *n) -> XINT {
    if (!brask::checks::list("c_imgnfn", List::kKeywords, list)) return 0;
    XINT handle = list;
    return imgnfn_(&handle, result, n);
  }));
}

void c_imcfnl(brask_handle list) {
  guarded([&] {
    if (!brask::checks::list("c_imcfnl", List::kKeywords, list)) return;
    brask::handles::remove_list(List::kKeywords, list);
    XINT handle = list;
    imcfnl_(&handle);
  });
}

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
