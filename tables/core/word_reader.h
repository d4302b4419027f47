// The words of a line as the table library's text readers take them: a
// word in double or single quotes may hold blanks, anything else ends at a
// blank or tab. This is the reading of IRAF's word reader (ctowrd), done
// here on the bytes themselves so that a text table's values need no call
// into IRAF and no copy of their line; its tests hold it to IRAF's.
//
// A word begins at the first character after blanks and tabs. A quoted
// word ends at the next quote of the kind that opened it (the other kind
// is an ordinary character in it) or at the end of the text, and may hold
// newlines; an unquoted word ends at a blank, tab or newline. In both, a
// backslash escapes: \n, \t, \r, \f give their control characters, \\, \"
// and \' the character, and digits an octal code (all the octal digits
// that follow; 8 and 9 give 0). A backslash before anything else is kept
// with it. An escape whose code is 0 modulo 65536 ends the word's text
// there (what follows is still taken); other codes give their low byte.
#ifndef KELM_TABLES_CORE_WORD_READER_H_
#define KELM_TABLES_CORE_WORD_READER_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tables {

// Takes the next word of `text` from `pos` on into `word` (at most `maxch`
// characters of it) and moves `pos` past it. Returns the characters taken
// from the text for the word, its quotes included and the blanks before it
// not; 0 when no word is left (only blanks and tabs, or a newline, come
// before the end): then `word` is empty and `pos` is past the blanks.
// With `doubled_quote`, a quote doubled inside a quoted word is one quote
// character of it ("O""Neil" is O"Neil), as other programs write a quote
// in a quoted value.
std::size_t ReadWord(std::string_view text, std::size_t& pos, std::string& word,
                     std::size_t maxch, bool doubled_quote = false);

// Whether the word at or after `pos` (past blanks and tabs) is quoted.
bool QuotedWordAt(std::string_view text, std::size_t pos);

}  // namespace tables

#endif  // KELM_TABLES_CORE_WORD_READER_H_
