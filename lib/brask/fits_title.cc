#include "fits_title.h"

#include <vector>

#include "fields.h"
#include "fits_check.h"
#include "header_cards.h"
#include "iraf_abi.h"
#include "libstring.h"
#include "open_handles.h"

namespace brask::fits_title {
namespace {

constexpr const char *kTitleCard = "OBJECT";
constexpr XINT kTitleLimit = 383;  // the descriptor's title field
constexpr XINT kPixfileLimit = 255;

bool is_fits(brask_handle im) {
  XINT handle = im;
  std::vector<XCHAR> pixfile(kPixfileLimit + 1, 0);
  XINT maxch = kPixfileLimit;
  field::imgpie(&handle, pixfile.data(), &maxch);
  return fits_check::is_fits_file(from_library(pixfile.data(), pixfile.size()));
}

std::string title_of(brask_handle im) {
  XINT handle = im;
  std::vector<XCHAR> title(kTitleLimit + 1, 0);
  XINT maxch = kTitleLimit;
  field::imgtie(&handle, title.data(), &maxch);
  return from_library(title.data(), title.size());
}

void set_title(brask_handle im, const std::string &title) {
  XINT handle = im;
  std::vector<XCHAR> text = to_library(title);
  field::imptie(&handle, text.data());
}

}  // namespace

void read_at_open(brask_handle im) {
  if (!is_fits(im)) return;
  const std::optional<std::string> card = header_cards::read_text(im, kTitleCard);
  if (card) set_title(im, *card);
}

bool may_put(brask_handle im, const char *title) {
  if (!is_fits(im)) return true;
  return header_cards::quoted_for_card(kTitleCard, title == nullptr ? "" : title).has_value();
}

std::optional<std::string> before_write(brask_handle im) {
  const handles::OpenImage *open = handles::find_image(im);
  if (open == nullptr || open->mode == BRASK_READ_ONLY || !is_fits(im)) return std::nullopt;
  const std::string title = title_of(im);
  if (title.empty()) return std::nullopt;
  // A title put through the bindings or read from a card fits; one that
  // does not (copied from an image of IRAF's format, or put as the field
  // i_title) is reported as the call's error and left to IRAF.
  const std::optional<std::string> doubled = header_cards::quoted_for_card(kTitleCard, title);
  if (!doubled) return std::nullopt;
  if (!header_cards::set_text_card(im, kTitleCard, *doubled)) {
    XINT handle = im;
    std::vector<XCHAR> key = to_library(kTitleCard), empty = to_library("");
    imastr_(&handle, key.data(), empty.data());
    if (!header_cards::set_text_card(im, kTitleCard, *doubled)) return std::nullopt;
  }
  set_title(im, *doubled);
  return title;
}

void after_write(brask_handle im, const std::string &title) { set_title(im, title); }

}  // namespace brask::fits_title
