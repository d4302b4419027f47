// The cards of an image's header as the keyword bindings read and rewrite
// them, in the image's user area. Private to lib/brask.
//
// IRAF keeps every keyword of an image, of either format, as an 80-column
// card in the user area ("KEYWORD = value / comment", one card a line) and
// writes the cards out as they stand. Its own header routines lose values
// without a word: a text's apostrophe goes onto the card undoubled (a card
// no reader takes whole, FITS checkers call invalid), bytes above 0x7E are
// dropped, a text is cut to the 68 columns a card holds, and numbers go
// through its own conversions (a double written with 15 significant
// digits and read a few units in the last place off, a real with 7, a long
// through a double). IRAF reads a doubled apostrophe back as one.
//
// So the bindings check a text before IRAF writes it, double its
// apostrophes, and refuse what no card holds; they rewrite the value of a
// number card IRAF has just written with digits that read back as the same
// number; and they read a number card's value text themselves. Numbers go
// to and from text through the project's one number module
// (tables/core/number_text.h).
//
// Keywords whose names start with "i_" are IRAF's fields of the image
// descriptor, which have no card: they pass to IRAF unchanged.
#ifndef KELM_LIB_BRASK_HEADER_CARDS_H_
#define KELM_LIB_BRASK_HEADER_CARDS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "brask.h"

namespace brask::header_cards {

// IRAF's code for the refusals of a value no card holds: "Impossible type
// conversion when accessing image header parameter".
constexpr int kNotHeld = 838;
// Columns of a card a quoted text fills: 11 to 80 less the two quotes.
constexpr std::size_t kTextRoom = 68;

// Whether the keyword names a card (not a descriptor field).
bool names_card(const char *key);

// The text IRAF is to write for a text value put into keyword,
// its apostrophes doubled where the card holds a quoted text; nullopt,
// with the refusal made the call's error, when no card holds the value
// whole: a byte outside 0x20 to 0x7E, more than kTextRoom columns
// quoted, or, for an existing card of a number or boolean (whose value
// IRAF writes bare), a text that is no number, T or F.
std::optional<std::string> text_for_card(brask_handle im, const char *key, const char *value);
// The text a card holds quoted for text put into keyword, its apostrophes
// doubled; nullopt, with the refusal made the call's error, when no card
// holds it whole: a byte outside 0x20 to 0x7E, or more than kTextRoom
// columns once doubled.
std::optional<std::string> quoted_for_card(const char *key, const std::string &text);
// The quoted text of keyword's card, a doubled apostrophe read as one and
// the blanks that end it dropped; nullopt when the keyword has no card or
// its card holds no quoted text.
std::optional<std::string> read_text(brask_handle im, const char *key);
// Makes keyword's card hold the text quoted (as quoted_for_card gives it)
// and nothing after it, over all its columns; false (nothing changed) when
// it has no card IRAF wrote.
bool set_text_card(brask_handle im, const char *key, const std::string &quoted);
// A history or comment text as given when it holds only bytes a card
// holds; otherwise nullopt, the refusal made the call's error. IRAF
// spreads a long one over several cards itself.
std::optional<std::string> commentary_text(brask_handle im, const char *key, const char *text);

// Rewrites the value of keyword's card (IRAF has just written it) with
// digits that read back as the value: 16 or 17 significant digits for a
// double, 7 to 9 for a real, every digit of a long. A value with no
// digits (NaN, an infinity) keeps IRAF's text; so does a keyword with no
// card.
void rewrite_double(brask_handle im, const char *key, double value);
void rewrite_real(brask_handle im, const char *key, float value);
void rewrite_long(brask_handle im, const char *key, std::int64_t value);

// A number card's value read from its text: the correctly rounded double
// or float, or the integer exactly. nullopt where the keyword has no card
// or its value is no number of that form (a text, a boolean, a number
// with a point for a long): IRAF then reads it, or reports its absence.
std::optional<double> read_double(brask_handle im, const char *key);
std::optional<float> read_real(brask_handle im, const char *key);
std::optional<std::int64_t> read_long(brask_handle im, const char *key);

}  // namespace brask::header_cards

#endif  // KELM_LIB_BRASK_HEADER_CARDS_H_
