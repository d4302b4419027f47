#include "fits_unit_check.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace tables::fits::unit_check {

using internal::FromBuffer;

namespace {

constexpr std::size_t kCardBytes = 80;
constexpr long long kMaxTableFields = 999;
constexpr long long kMaxAxes = 999;
constexpr long long kUnbounded = std::numeric_limits<long long>::max();
constexpr long long kAnyValue = std::numeric_limits<long long>::min();

// A card a unit must hold at its place: the keyword, the FITS library's
// statuses for a card that is not it and for a value out of range, and the
// range.
struct MandatoryCard {
  std::string keyword;
  int missing, bad;
  long long low, high;
};

// After XTENSION: a table's cards, or the first two of any other unit.
const std::vector<MandatoryCard>& TableCards() {
  static const std::vector<MandatoryCard> cards{
      {"BITPIX", NO_BITPIX, BAD_BITPIX, kAnyValue, kUnbounded},
      {"NAXIS", NO_NAXIS, BAD_NAXIS, kAnyValue, kUnbounded},
      {"NAXIS1", NO_NAXES, BAD_NAXES, 0, kUnbounded},
      {"NAXIS2", NO_NAXES, BAD_NAXES, 0, kUnbounded},
      {"PCOUNT", NO_PCOUNT, BAD_PCOUNT, 0, kUnbounded},
      {"GCOUNT", NO_GCOUNT, BAD_GCOUNT, kAnyValue, kUnbounded},
      {"TFIELDS", NO_TFIELDS, BAD_TFIELDS, 0, kMaxTableFields},
  };
  return cards;
}

const std::vector<MandatoryCard>& ImageCards() {
  static const std::vector<MandatoryCard> cards{
      {"BITPIX", NO_BITPIX, BAD_BITPIX, kAnyValue, kUnbounded},
      {"NAXIS", NO_NAXIS, BAD_NAXIS, 0, kMaxAxes},
  };
  return cards;
}

std::vector<MandatoryCard> AxisCards(long long naxis) {
  std::vector<MandatoryCard> cards;
  for (long long n = 1; n <= naxis; ++n) {
    cards.push_back({"NAXIS" + std::to_string(n), NO_NAXES, BAD_NAXES, 0, kUnbounded});
  }
  return cards;
}

// Card n (from 1) of the bytes; empty when they end before it.
std::string_view CardOf(const std::string& bytes, std::size_t n) {
  if (bytes.size() < n * kCardBytes) return {};
  return std::string_view(bytes).substr((n - 1) * kCardBytes, kCardBytes);
}

// Whether the card is the keyword's: its name in columns 1-8, blank filled.
bool IsKeyword(std::string_view card, std::string_view keyword) {
  return card.size() >= 8 && card.substr(0, keyword.size()) == keyword &&
         card.substr(keyword.size(), 8 - keyword.size()).find_first_not_of(' ') ==
             std::string_view::npos;
}

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The value of "KEYWORD = value / comment" when it is an integer.
std::optional<long long> IntegerValue(std::string_view card) {
  if (card.substr(8, 2) != "= ") return std::nullopt;
  std::string_view value = card.substr(10);
  value = TrimBlanks(value.substr(0, value.find('/')));
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty() || value.front() == '+') return std::nullopt;
  long long number = 0;
  const char* end = value.data() + value.size();
  const auto [stop, error] = std::from_chars(value.data(), end, number);
  if (error != std::errc() || stop != end) return std::nullopt;
  return number;
}

// Whether the FITS library reads a unit that opens with this XTENSION card
// as a table. Its own reading takes the quoted value exactly; this one also
// takes other blanks, case, a missing quote and a misplaced "=", so that
// every unit the FITS library reads as a table is checked as one.
bool IsTableExtension(std::string_view card) {
  const std::size_t equals = card.find('=', 8);
  std::string_view value =
      TrimBlanks(card.substr(equals == std::string_view::npos ? 10 : equals + 1));
  if (!value.empty() && value.front() == '\'') {
    value.remove_prefix(1);
    value = value.substr(0, value.find('\''));
  }
  std::string name(TrimBlanks(value));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name == "TABLE" || name == "BINTABLE" || name == "A3DTABLE" || name == "3DTABLE";
}

std::string Requirement(const MandatoryCard& card) {
  if (card.low == kAnyValue) return "an integer";
  if (card.high == kUnbounded) return "an integer of 0 or more";
  return "an integer from " + std::to_string(card.low) + " to " + std::to_string(card.high);
}

// Checks the cards from card number `first` on against `cards`.
int CheckCards(const std::string& bytes, std::size_t first,
               const std::vector<MandatoryCard>& cards, std::string& problem) {
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const MandatoryCard& mandatory = cards[i];
    const std::string_view card = CardOf(bytes, first + i);
    if (!IsKeyword(card, mandatory.keyword)) {
      problem = "card " + std::to_string(first + i) + " is not " + mandatory.keyword;
      return mandatory.missing;
    }
    const std::optional<long long> value = IntegerValue(card);
    if (!value || *value < mandatory.low || *value > mandatory.high) {
      problem = mandatory.keyword + " is not " + Requirement(mandatory);
      return mandatory.bad;
    }
  }
  return 0;
}

// Reads the first `cards` cards of a unit into bytes, fewer where the file
// ends, and returns the FITS library's status for a failed read.
using CardReader = std::function<int(std::size_t cards, std::string& bytes)>;

// The status for the mandatory cards of unit hdu (the primary is 1), 0 when
// they are sound or when the file ends where the unit would start (the FITS
// library reports that itself); what is wrong goes into problem.
int CheckUnitStart(int hdu, const CardReader& read, std::string& problem) {
  const std::vector<MandatoryCard>& table = TableCards();
  std::string bytes;
  int status = read(1 + table.size(), bytes);
  if (status == 0 && bytes.empty()) return 0;
  if (status > 0) {
    problem = "its first cards cannot be read";
    return status;
  }
  const std::string_view first = CardOf(bytes, 1);
  const bool extension = IsKeyword(first, "XTENSION");
  if (!extension && !(hdu == 1 && IsKeyword(first, "SIMPLE"))) {
    problem = hdu == 1 ? "card 1 is not SIMPLE or XTENSION" : "card 1 is not XTENSION";
    return hdu == 1 ? NO_SIMPLE : NO_XTENSION;
  }
  if (extension && IsTableExtension(first)) return CheckCards(bytes, 2, table, problem);
  status = CheckCards(bytes, 2, ImageCards(), problem);
  if (status > 0) return status;
  const long long naxis = IntegerValue(CardOf(bytes, 3)).value_or(0);
  const std::size_t cards = 3 + static_cast<std::size_t>(naxis);
  if (cards > 1 + table.size()) {
    status = read(cards, bytes);
    if (status > 0) {
      problem = "its first cards cannot be read";
      return status;
    }
  }
  return CheckCards(bytes, 4, AxisCards(naxis), problem);
}

// Checks the unit; a failure becomes the status, with a message naming the
// file (by the FITS library's name for it) and the unit.
void CheckUnit(int hdu, const std::string& file, const CardReader& read, int& status) {
  std::string problem;
  const int refusal = CheckUnitStart(hdu, read, problem);
  if (refusal == 0) return;
  status = refusal;
  const std::string unit = hdu == 1 ? "primary header" : "extension " + std::to_string(hdu - 1);
  fspmsg(file + ", " + unit + ": " + problem);
}

// Where the unit after the current one starts; nullopt when the file ends
// there.
std::optional<LONGLONG> NextUnitStart(fitsfile* f, int& status) {
  LONGLONG header = 0, data = 0, next = 0;
  ffghadll(f, &header, &data, &next, &status);
  if (status > 0 || next >= f->Fptr->logfilesize) return std::nullopt;
  return next;
}

}  // namespace

void CheckFirstUnitOf(const std::string& path, const std::string& file, int& status) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return;
  std::ifstream in(path, std::ios::binary);
  const CardReader read = [&](std::size_t cards, std::string& bytes) {
    bytes.assign(cards * kCardBytes, '\0');
    in.clear();
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return 0;
  };
  CheckUnit(1, file, read, status);
}

void CheckNextUnit(fitsfile* f, int& status) {
  const std::optional<LONGLONG> start = NextUnitStart(f, status);
  if (!start) return;
  const LONGLONG size = f->Fptr->logfilesize;
  const CardReader read = [&](std::size_t cards, std::string& bytes) {
    const LONGLONG wanted = static_cast<LONGLONG>(cards * kCardBytes);
    bytes.assign(static_cast<std::size_t>(std::min(wanted, size - *start)), ' ');
    int read_status = 0;
    ffmbyt(f, *start, REPORT_EOF, &read_status);
    ffgbyt(f, static_cast<LONGLONG>(bytes.size()), bytes.data(), &read_status);
    return read_status;
  };
  char name[FLEN_FILENAME] = {0};
  int ignored = 0;
  ffflnm(f, name, &ignored);
  int current = 0;
  ffghdn(f, &current);
  CheckUnit(current + 1, FromBuffer(name, sizeof name), read, status);
}

void EnterNextUnit(fitsfile* f, int& current, int& hdutype, int& status) {
  CheckNextUnit(f, status);
  ffmahd(f, current + 1, &hdutype, &status);
  if (status == 0) ++current;
}

void PassToLastUnit(fitsfile* f, int& status) {
  int current = 0, hdutype = 0, cards = 0, room = 0;
  ffghsp(f, &cards, &room, &status);
  if (status > 0 || cards == 0) return;
  ffghdn(f, &current);
  while (status == 0 && NextUnitStart(f, status)) EnterNextUnit(f, current, hdutype, status);
}

}  // namespace tables::fits::unit_check
