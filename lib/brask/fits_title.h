// The title of a FITS image, which IRAF's FITS kernel keeps as the card
// OBJECT. Private to lib/brask.
//
// The kernel reads the card's text into the descriptor's title only up to
// its first apostrophe ('O''Brien''s field' reads "O"); it writes the
// title onto the card as it stands, so that an apostrophe goes there
// undoubled (a card no reader takes whole); it cuts a new image's title to
// 63 columns; and it writes a title over an existing card only as far as
// it reads that card's value, leaving the rest of the old text behind.
//
// So the bindings keep the descriptor's title as the caller gave it: set
// from the card's whole text when a FITS image opens, checked as a text
// keyword's value when it is put (header_cards.h: the refusal names
// OBJECT), and handed to the kernel doubled, on a card emptied beforehand,
// only for the header writes (flush and unmap). An image in IRAF's own
// format keeps its title in the descriptor, not on a card: it is left as
// it is.
#ifndef KELM_LIB_BRASK_FITS_TITLE_H_
#define KELM_LIB_BRASK_FITS_TITLE_H_

#include <optional>
#include <string>

#include "brask.h"

namespace brask::fits_title {

// After IRAF opened im: a FITS image's title set from its OBJECT card.
void read_at_open(brask_handle im);

// Before title is put into im: true when it may go there as it is; for a
// FITS image, false (the refusal the call's error) when no card holds it.
bool may_put(brask_handle im, const char *title);

// Before IRAF writes im's header: a FITS image open for writing gets its
// title doubled on an emptied OBJECT card; the title as the caller gave it
// is returned, for after_write. nullopt when nothing was changed; a title
// no card holds is then the call's error.
std::optional<std::string> before_write(brask_handle im);
// After a header write that keeps im open: the title given back.
void after_write(brask_handle im, const std::string &title);

}  // namespace brask::fits_title

#endif  // KELM_LIB_BRASK_FITS_TITLE_H_
