#include "header_cards.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>

#include "binding.h"
#include "fields.h"
#include "iraf_abi.h"
#include "number_text.h"

namespace brask::header_cards {
namespace {

constexpr std::size_t kKeywordColumns = 8;
constexpr std::size_t kValueColumn = 10;    // from 0: column 11, after "= "
constexpr std::size_t kFixedValueEnd = 30;  // a number ends in column 30 where it fits
constexpr std::size_t kCardColumns = 80;

bool refuse(const std::string &message) {
  binding::refuse(kNotHeld, message);
  return false;
}

// The keyword as IRAF writes it on a card: upper case, cut to 8 columns,
// padded with blanks.
std::string card_keyword(const char *key) {
  std::string name(key == nullptr ? "" : key);
  name.resize(std::min(name.size(), kKeywordColumns));
  for (char &c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  name.resize(kKeywordColumns, ' ');
  return name;
}

// A line of the user area: where it starts and how many characters it has
// before its newline (or the area's end).
struct Line {
  XCHAR *start = nullptr;
  std::size_t length = 0;

  std::string text() const {
    std::string out(length, ' ');
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<char>(start[i] & 0xff);
    return out;
  }
};

// The first value card of keyword ("KEYWORD =" in columns 1 to 9), as
// IRAF's header routines find it.
std::optional<Line> find_card(brask_handle im, const char *key) {
  XINT handle = im;
  XCHAR *area = iraf::mem_char(field::imgusa(&handle));
  const std::string wanted = card_keyword(key) + "=";
  for (XCHAR *p = area; *p != 0;) {
    Line line{p, 0};
    while (p[line.length] != 0 && p[line.length] != '\n') ++line.length;
    if (line.length >= wanted.size() &&
        std::equal(wanted.begin(), wanted.end(), p,
                   [](char c, XCHAR x) { return static_cast<XCHAR>(c) == x; })) {
      return line;
    }
    p += line.length;
    if (*p == '\n') ++p;
  }
  return std::nullopt;
}

// The value's text of a card that holds no quoted text: from column 11 to
// its comment, without the blanks around it. Empty for a quoted text.
std::string bare_value(const std::string &card) {
  if (card.size() <= kValueColumn) return "";
  const std::string field = card.substr(kValueColumn);
  const std::size_t first = field.find_first_not_of(' ');
  if (first == std::string::npos || field[first] == '\'') return "";
  const std::string value = field.substr(first, field.find('/', first) - first);
  return value.substr(0, value.find_last_not_of(' ') + 1);
}

bool is_quoted(const std::string &card) {
  if (card.size() <= kValueColumn) return false;
  const std::size_t first = card.find_first_not_of(' ', kValueColumn);
  return first != std::string::npos && card[first] == '\'';
}

// Replaces the value of a number card IRAF wrote bare: right-justified to
// column 30 where it fits there (as IRAF writes it), else from column 11;
// the comment follows, cut where the card ends.
void set_value(const Line &line, const std::string &value) {
  if (line.length < kCardColumns) return;  // no card IRAF wrote: left as it is
  const std::string card = line.text();
  std::string rewritten = card.substr(0, kValueColumn);
  const std::size_t width = kFixedValueEnd - kValueColumn;
  if (value.size() < width) rewritten.append(width - value.size(), ' ');
  rewritten += value;
  const std::size_t slash = card.find('/', kValueColumn);
  if (slash != std::string::npos) {
    std::string comment = card.substr(slash);
    comment = comment.substr(0, comment.find_last_not_of(' ') + 1);
    rewritten += " " + comment;
  }
  rewritten.resize(std::max(line.length, kCardColumns), ' ');
  for (std::size_t i = 0; i < line.length; ++i) line.start[i] = static_cast<XCHAR>(rewritten[i]);
}

void rewrite(brask_handle im, const char *key, const std::string &value) {
  if (!names_card(key)) return;
  const std::optional<Line> line = find_card(im, key);
  if (line && !is_quoted(line->text())) set_value(*line, value);
}

// The number text of keyword's card; nullopt for no card or no bare value.
std::optional<std::string> number_text(brask_handle im, const char *key) {
  if (!names_card(key)) return std::nullopt;
  const std::optional<Line> line = find_card(im, key);
  if (!line) return std::nullopt;
  std::string value = bare_value(line->text());
  if (value.empty()) return std::nullopt;
  return value;
}

// The value of keyword's card when read (ReadDouble or ReadReal) takes the
// whole of its number text; nullopt otherwise.
template <class T>
std::optional<T> read_number(brask_handle im, const char *key,
                             bool (*read)(std::string_view, std::size_t &, T &)) {
  const std::optional<std::string> text = number_text(im, key);
  T value = 0;
  std::size_t pos = 0;
  if (!text || !read(*text, pos, value) || pos != text->size()) return std::nullopt;
  return value;
}

// A text IRAF may write bare on a card: blank, a number, T or F.
bool bare_value_holds(const std::string &text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return true;
  const std::string value = text.substr(first, text.find_last_not_of(' ') + 1 - first);
  if (value == "T" || value == "F") return true;
  double number = 0;
  std::size_t pos = 0;
  return tables::numbers::ReadDouble(value, pos, number) && pos == value.size();
}

bool holdable_byte(char c) { return c >= 0x20 && c <= 0x7e; }

bool bytes_fit(const std::string &text, const std::string &keyword) {
  if (std::all_of(text.begin(), text.end(), holdable_byte)) return true;
  return refuse("Image header parameter text holds a byte no header card holds (" + keyword +
                ": only 0x20 to 0x7E)");
}

std::string trimmed_keyword(const char *key) {
  std::string name = card_keyword(key);
  return name.substr(0, name.find_last_not_of(' ') + 1);
}

}  // namespace

bool names_card(const char *key) {
  if (key == nullptr) return false;
  const bool field = (key[0] == 'i' || key[0] == 'I') && key[1] == '_';
  return !field;
}

std::optional<std::string> text_for_card(brask_handle im, const char *key, const char *value) {
  const std::string text(value == nullptr ? "" : value);
  if (!names_card(key)) return text;
  const std::string keyword = trimmed_keyword(key);
  const std::optional<Line> line = find_card(im, key);
  if (line && !is_quoted(line->text()) && !bare_value(line->text()).empty()) {
    if (!bytes_fit(text, keyword)) return std::nullopt;
    // IRAF writes a text put into a number (or boolean) card bare: only a
    // number, T or F makes a card of it.
    if (bare_value_holds(text)) return text;
    refuse("Image header parameter holds a number: a text that is none makes no card of it (" +
           keyword + ")");
    return std::nullopt;
  }
  return quoted_for_card(key, text);
}

std::optional<std::string> quoted_for_card(const char *key, const std::string &text) {
  const std::string keyword = trimmed_keyword(key);
  if (!bytes_fit(text, keyword)) return std::nullopt;
  std::string doubled;
  for (char c : text) {
    doubled.push_back(c);
    if (c == '\'') doubled.push_back(c);
  }
  if (doubled.size() > kTextRoom) {
    refuse("Image header parameter text too long for a header card (" + keyword + ": " +
           std::to_string(doubled.size()) + " columns quoted, a card holds " +
           std::to_string(kTextRoom) + ")");
    return std::nullopt;
  }
  return doubled;
}

std::optional<std::string> read_text(brask_handle im, const char *key) {
  if (!names_card(key)) return std::nullopt;
  const std::optional<Line> line = find_card(im, key);
  if (!line) return std::nullopt;
  const std::string card = line->text();
  if (!is_quoted(card)) return std::nullopt;
  std::string text;
  for (std::size_t i = card.find('\'', kValueColumn) + 1; i < card.size(); ++i) {
    if (card[i] == '\'') {
      if (i + 1 >= card.size() || card[i + 1] != '\'') break;
      ++i;
    }
    text.push_back(card[i]);
  }
  // Blanks that end a quoted text are padding, as FITS readers take them.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

bool set_text_card(brask_handle im, const char *key, const std::string &quoted) {
  if (!names_card(key)) return false;
  const std::optional<Line> line = find_card(im, key);
  if (!line || line->length < kCardColumns) return false;
  std::string card = card_keyword(key) + "= '" + quoted + "'";
  card.resize(line->length, ' ');
  for (std::size_t i = 0; i < line->length; ++i) line->start[i] = static_cast<XCHAR>(card[i]);
  return true;
}

std::optional<std::string> commentary_text(brask_handle, const char *key, const char *text) {
  const std::string given(text == nullptr ? "" : text);
  if (!bytes_fit(given, trimmed_keyword(key))) return std::nullopt;
  return given;
}

void rewrite_double(brask_handle im, const char *key, double value) {
  if (!std::isfinite(value)) return;
  rewrite(im, key, tables::numbers::FormatDoubleToReadBack("%.16g", value));
}

void rewrite_real(brask_handle im, const char *key, float value) {
  if (!std::isfinite(value)) return;
  rewrite(im, key, tables::numbers::FormatRealToReadBack("%.7g", value));
}

void rewrite_long(brask_handle im, const char *key, std::int64_t value) {
  rewrite(im, key, std::to_string(value));
}

std::optional<double> read_double(brask_handle im, const char *key) {
  return read_number<double>(im, key, tables::numbers::ReadDouble);
}

std::optional<float> read_real(brask_handle im, const char *key) {
  return read_number<float>(im, key, tables::numbers::ReadReal);
}

std::optional<std::int64_t> read_long(brask_handle im, const char *key) {
  const std::optional<std::string> text = number_text(im, key);
  if (!text) return std::nullopt;
  const char *first = text->data() + (text->front() == '+' ? 1 : 0);
  const char *last = text->data() + text->size();
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

}  // namespace brask::header_cards
