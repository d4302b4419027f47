#include "fits_adapter.h"

#include <fitsio.h>
// The FITS library's own conversions and column descriptions (for what it
// stores) and its byte I/O (for the header-unit check, below); the header
// declares them without C linkage.
extern "C" {
#include <fitsio2.h>
}

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "fits_driver.h"
#include "table_error.h"

namespace tables::fits {
namespace {

// Limits of the FITS library's text buffers, less their terminators.
constexpr std::size_t kKeywordMax = 72;
constexpr std::size_t kValueMax = 71;
constexpr std::size_t kCommentMax = 73;
constexpr std::size_t kCardMax = 81;
constexpr std::size_t kDefinitionMax = 70;
constexpr std::size_t kErrorTextMax = 1023;

fitsfile* F(File* unit) { return reinterpret_cast<fitsfile*>(unit); }

std::string Cut(const std::string& text, std::size_t max) {
  return text.size() <= max ? text : text.substr(0, max);
}

// A byte string from a fixed FITS buffer, ending at its first 0.
std::string FromBuffer(const char* buffer, std::size_t size) {
  return std::string(buffer, strnlen(buffer, size));
}

FaultHook& Hook() {
  static FaultHook hook;
  return hook;
}

std::uint64_t changes = 0;
// Moves on with every call that may change a file and with every open and
// close: what is remembered of a header holds only while it stands still.
std::uint64_t header_epoch = 0;

// True when the FITS library is to be called: the status is clear and the
// test seam does not fail the call.
bool Enter(const char* wrapper, int& status) {
  if (status > 0) return false;
  const std::string_view name(wrapper);
  if (MayChange(name)) {
    ++changes;
    ++header_epoch;
  } else if (name == "fsopen" || name == "fsinit" || name == "fsclos") {
    ++header_epoch;
  }
  if (Hook()) {
    int injected = Hook()(wrapper);
    if (injected != 0) {
      status = injected;
      ffpmsg((std::string(wrapper) + ": failure injected for testing").c_str());
      return false;
    }
  }
  return true;
}

// Column definitions as the arrays of byte strings the FITS library takes.
struct DefinitionArrays {
  explicit DefinitionArrays(const ColumnDefinitions& c)
      : names(Pack(c.names)), tforms(Pack(c.tforms)), units(Pack(c.units)) {
    n = static_cast<int>(std::min({names.size(), tforms.size(), units.size()}));
    for (auto* v : {&names, &tforms, &units}) {
      std::vector<char*> pointers;
      for (std::string& s : *v) pointers.push_back(s.data());
      this->pointers.push_back(std::move(pointers));
    }
  }
  static std::vector<std::string> Pack(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const std::string& t : texts) out.push_back(Cut(t, kDefinitionMax));
    return out;
  }
  std::vector<std::string> names, tforms, units;
  std::vector<std::vector<char*>> pointers;
  int n = 0;
};

}  // namespace

// ---- Errors ------------------------------------------------------------------

std::string fsgmsg() {
  char message[FLEN_ERRMSG] = {0};
  if (ffgmsg(message) == 0) return "";
  return FromBuffer(message, sizeof message);
}

void ftcmsg() { ffcmsg(); }

void fspmsg(const std::string& message) { ffpmsg(Cut(message, FLEN_ERRMSG - 1).c_str()); }

void RaiseStatus(int status) {
  if (status == 0) return;
  // A failed write is met again by every buffer the FITS library writes
  // after it; each message is given once, with files by their own names.
  std::vector<std::string> messages;
  for (std::string next = fsgmsg(); !next.empty(); next = fsgmsg()) {
    next = driver::WithFileNames(next);
    if (std::find(messages.begin(), messages.end(), next) == messages.end()) {
      messages.push_back(next);
    }
  }
  ftcmsg();
  std::string text;
  for (const std::string& message : messages) {
    if (text.size() >= kErrorTextMax) break;
    text += (text.empty() ? "" : " ") + message;
  }
  Fail(status < 1 ? 1 : status, Cut(text, kErrorTextMax));
}

void SetFaultHook(FaultHook hook) { Hook() = std::move(hook); }

bool MayChange(std::string_view wrapper) {
  if (wrapper.substr(0, 3) == "fsg") return false;
  for (std::string_view reader : {"fsopen", "fsinit", "fsclos", "fsmahd", "fspsvc"}) {
    if (wrapper == reader) return false;
  }
  return true;
}

std::uint64_t ChangeCount() { return changes; }

void DiscardChanges(File* unit) {
  if (unit != nullptr && F(unit)->Fptr != nullptr) driver::MarkFailed(F(unit)->Fptr->filehandle);
}

// ---- Entering header units ---------------------------------------------------------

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

// Where the unit after the current one starts; nullopt when the file ends
// there.
std::optional<LONGLONG> NextUnitStart(fitsfile* f, int& status) {
  LONGLONG header = 0, data = 0, next = 0;
  ffghadll(f, &header, &data, &next, &status);
  if (status > 0 || next >= f->Fptr->logfilesize) return std::nullopt;
  return next;
}

// Checks the unit after the current one, when there is one.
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

// Moves from unit `current` to the next, when it passes; current follows.
void EnterNextUnit(fitsfile* f, int& current, int& hdutype, int& status) {
  CheckNextUnit(f, status);
  ffmahd(f, current + 1, &hdutype, &status);
  if (status == 0) ++current;
}

// Enters every unit after the current one, to the file's last, as the
// FITS library does before it appends a unit; like it, nothing when the
// current unit's header is still empty.
void PassToLastUnit(fitsfile* f, int& status) {
  int current = 0, hdutype = 0, cards = 0, room = 0;
  ffghsp(f, &cards, &room, &status);
  if (status > 0 || cards == 0) return;
  ffghdn(f, &current);
  while (status == 0 && NextUnitStart(f, status)) EnterNextUnit(f, current, hdutype, status);
}

}  // namespace

// ---- Files and header units ------------------------------------------------------

void fsopen(File*& unit, const std::string& name, int iomode, int, int& status) {
  if (!Enter("fsopen", status)) return;
  fitsfile* f = nullptr;
  const std::string through_driver = driver::NameFor(name, name);
  // The FITS library enters the first unit as it opens the file.
  CheckFirstUnitOf(name, through_driver, status);
  if (status > 0) return;
  ffopen(&f, through_driver.c_str(), iomode == 0 ? READONLY : READWRITE, &status);
  unit = reinterpret_cast<File*>(f);
}

void fsinit(File*& unit, const std::string& name, int, int& status) {
  if (!Enter("fsinit", status)) return;
  fitsfile* f = nullptr;
  const std::string through_driver = driver::NameFor(name, name);
  ffinit(&f, through_driver.c_str(), &status);
  unit = reinterpret_cast<File*>(f);
}

void fsclos(File* unit, int& status) {
  const bool clear = status <= 0;
  if (!Enter("fsclos", status)) {
    // A close the test seam fails still lets go of the file, as the FITS
    // library's own failed close does, and keeps its changes from it.
    if (clear && unit != nullptr) {
      DiscardChanges(unit);
      int ignored = 0;
      ffclos(F(unit), &ignored);
    }
    return;
  }
  ffclos(F(unit), &status);
}

void fsmahd(File* unit, int hdu, int& hdutype, int& status) {
  if (!Enter("fsmahd", status)) return;
  // The FITS library sizes its table of unit positions by the number asked
  // for, and a number far beyond the file's units makes that size overflow:
  // units past the current one are entered one at a time, so the first that
  // does not exist ends the move with END_OF_FILE. Units up to the current
  // one were entered on the way to it.
  int current = 0;
  ffghdn(F(unit), &current);
  if (hdu <= current) {
    ffmahd(F(unit), hdu, &hdutype, &status);
    return;
  }
  while (current < hdu && status == 0) EnterNextUnit(F(unit), current, hdutype, status);
}

void CheckFirstUnit(const std::string& path, int& status) {
  if (status > 0) return;
  CheckFirstUnitOf(path, path, status);
}

void fscrhd(File* unit, int& status) {
  if (!Enter("fscrhd", status)) return;
  PassToLastUnit(F(unit), status);
  ffcrhd(F(unit), &status);
}

void fsdhdu(File* unit, int& hdutype, int& status) {
  if (!Enter("fsdhdu", status)) return;
  CheckNextUnit(F(unit), status);
  ffdhdu(F(unit), &hdutype, &status);
}

void fscopy(File* in, File* out, int morekeys, int& status) {
  if (!Enter("fscopy", status)) return;
  PassToLastUnit(F(out), status);
  ffcopy(F(in), F(out), morekeys, &status);
}

void fsphpr(File* unit, bool simple, int bitpix, const std::vector<long>& axes,
            long pcount, long gcount, bool extend, int& status) {
  if (!Enter("fsphpr", status)) return;
  std::vector<long> naxes(axes);
  ffphpr(F(unit), simple, bitpix, static_cast<int>(naxes.size()),
         naxes.empty() ? nullptr : naxes.data(), pcount, gcount, extend, &status);
}

void fsphbn(File* unit, long nrows, const ColumnDefinitions& columns,
            const std::string& extname, long heap, int& status) {
  if (!Enter("fsphbn", status)) return;
  DefinitionArrays a(columns);
  ffphbn(F(unit), nrows, a.n, a.pointers[0].data(), a.pointers[1].data(),
         a.pointers[2].data(), Cut(extname, kValueMax).c_str(), heap, &status);
}

void fsibin(File* unit, long nrows, const ColumnDefinitions& columns,
            const std::string& extname, long heap, int& status) {
  if (!Enter("fsibin", status)) return;
  DefinitionArrays a(columns);
  ffibin(F(unit), nrows, a.n, a.pointers[0].data(), a.pointers[1].data(),
         a.pointers[2].data(), Cut(extname, kValueMax).c_str(), heap, &status);
}

void fsrdef(File* unit, int& status) {
  if (!Enter("fsrdef", status)) return;
  ffrdef(F(unit), &status);
}

void fsghsp(File* unit, int& existing, int& more, int& status) {
  if (!Enter("fsghsp", status)) return;
  ffghsp(F(unit), &existing, &more, &status);
}

// ---- Cards and keywords ----------------------------------------------------------

void fsgrec(File* unit, int n, std::string& card, int& status) {
  if (!Enter("fsgrec", status)) return;
  char buffer[FLEN_CARD] = {0};
  ffgrec(F(unit), n, buffer, &status);
  if (status == 0) card = FromBuffer(buffer, kCardMax);
}

void fsmrec(File* unit, int n, const std::string& card, int& status) {
  if (!Enter("fsmrec", status)) return;
  ffmrec(F(unit), n, Cut(card, kCardMax - 1).c_str(), &status);
}

void fsprec(File* unit, const std::string& card, int& status) {
  if (!Enter("fsprec", status)) return;
  ffprec(F(unit), Cut(card, kCardMax - 1).c_str(), &status);
}

void ftdrec(File* unit, int n, int& status) {
  if (!Enter("ftdrec", status)) return;
  ffdrec(F(unit), n, &status);
}

void fspsvc(const std::string& card, std::string& value, std::string& comment,
            int& status) {
  if (!Enter("fspsvc", status)) return;
  std::string c = Cut(card, kCardMax - 1);
  char v[FLEN_VALUE] = {0}, m[FLEN_COMMENT] = {0};
  ffpsvc(c.data(), v, m, &status);
  if (status == 0) {
    value = FromBuffer(v, kValueMax);
    comment = FromBuffer(m, kCommentMax);
  }
}

void fsgkey(File* unit, const std::string& keyword, std::string& value,
            std::string& comment, int& status) {
  if (!Enter("fsgkey", status)) return;
  char v[FLEN_VALUE] = {0}, m[FLEN_COMMENT] = {0};
  ffgkey(F(unit), Cut(keyword, kKeywordMax).c_str(), v, m, &status);
  if (status == 0) {
    value = FromBuffer(v, kValueMax);
    comment = FromBuffer(m, kCommentMax);
  }
}

void fsgkys(File* unit, const std::string& keyword, std::string& value,
            std::string& comment, int& status) {
  if (!Enter("fsgkys", status)) return;
  char v[FLEN_VALUE] = {0}, m[FLEN_COMMENT] = {0};
  ffgkys(F(unit), Cut(keyword, kKeywordMax).c_str(), v, m, &status);
  if (status == 0) {
    value = FromBuffer(v, kValueMax);
    comment = FromBuffer(m, kCommentMax);
  }
}

void fsgkls(File* unit, const std::string& keyword, std::string& value,
            std::string& comment, int& status) {
  if (!Enter("fsgkls", status)) return;
  char* v = nullptr;
  char m[FLEN_COMMENT] = {0};
  ffgkls(F(unit), Cut(keyword, kKeywordMax).c_str(), &v, m, &status);
  if (status == 0 && v != nullptr) {
    value = v;
    comment = FromBuffer(m, kCommentMax);
  }
  if (v != nullptr) {
    int ignored = 0;
    fffree(v, &ignored);
  }
}

void fsgkyj(File* unit, const std::string& keyword, long& value, std::string& comment,
            int& status) {
  if (!Enter("fsgkyj", status)) return;
  char m[FLEN_COMMENT] = {0};
  long v = 0;
  ffgkyj(F(unit), Cut(keyword, kKeywordMax).c_str(), &v, m, &status);
  value = v;
  if (status == 0) comment = FromBuffer(m, kCommentMax);
}

void fsgkyd(File* unit, const std::string& keyword, double& value,
            std::string& comment, int& status) {
  if (!Enter("fsgkyd", status)) return;
  char m[FLEN_COMMENT] = {0};
  double v = 0;
  ffgkyd(F(unit), Cut(keyword, kKeywordMax).c_str(), &v, m, &status);
  value = v;
  if (status == 0) comment = FromBuffer(m, kCommentMax);
}

namespace {

// One member of a put / modify / update family.
template <class Put, class Modify, class Update>
void WriteKey(KeyWrite how, const char* name, int& status, Put put, Modify modify,
              Update update) {
  if (!Enter(name, status)) return;
  switch (how) {
    case KeyWrite::kPut: put(); break;
    case KeyWrite::kModify: modify(); break;
    case KeyWrite::kUpdate: update(); break;
  }
}

}  // namespace

void WriteKeyDouble(File* unit, KeyWrite how, const std::string& keyword, double value,
                    int decimals, const std::string& comment, int& status) {
  const std::string k = Cut(keyword, kKeywordMax), c = Cut(comment, kCommentMax);
  WriteKey(
      how, "fsxkyd", status,
      [&] { ffpkyd(F(unit), k.c_str(), value, decimals, c.c_str(), &status); },
      [&] { ffmkyd(F(unit), k.c_str(), value, decimals, c.c_str(), &status); },
      [&] { ffukyd(F(unit), k.c_str(), value, decimals, c.c_str(), &status); });
}

void WriteKeyReal(File* unit, KeyWrite how, const std::string& keyword, float value,
                  int decimals, const std::string& comment, int& status) {
  const std::string k = Cut(keyword, kKeywordMax), c = Cut(comment, kCommentMax);
  WriteKey(
      how, "fsxkye", status,
      [&] { ffpkye(F(unit), k.c_str(), value, decimals, c.c_str(), &status); },
      [&] { ffmkye(F(unit), k.c_str(), value, decimals, c.c_str(), &status); },
      [&] { ffukye(F(unit), k.c_str(), value, decimals, c.c_str(), &status); });
}

void WriteKeyInt(File* unit, KeyWrite how, const std::string& keyword, long value,
                 const std::string& comment, int& status) {
  const std::string k = Cut(keyword, kKeywordMax), c = Cut(comment, kCommentMax);
  WriteKey(
      how, "fsxkyj", status,
      [&] { ffpkyj(F(unit), k.c_str(), value, c.c_str(), &status); },
      [&] { ffmkyj(F(unit), k.c_str(), value, c.c_str(), &status); },
      [&] { ffukyj(F(unit), k.c_str(), value, c.c_str(), &status); });
}

void WriteKeyBool(File* unit, KeyWrite how, const std::string& keyword, bool value,
                  const std::string& comment, int& status) {
  const std::string k = Cut(keyword, kKeywordMax), c = Cut(comment, kCommentMax);
  WriteKey(
      how, "fsxkyl", status,
      [&] { ffpkyl(F(unit), k.c_str(), value, c.c_str(), &status); },
      [&] { ffmkyl(F(unit), k.c_str(), value, c.c_str(), &status); },
      [&] { ffukyl(F(unit), k.c_str(), value, c.c_str(), &status); });
}

namespace {

// Readers and verifiers expect a header that continues a string over
// CONTINUE cards to say so, once, with LONGSTRN (which the FITS library
// writes only where it is not yet present). A continued value's first
// card ends its string with "&".
void AnnounceIfContinued(fitsfile* f, const std::string& keyword, int& status) {
  if (status != 0) return;
  char value[FLEN_VALUE] = {0}, comment[FLEN_COMMENT] = {0};
  int read = 0;
  ffpmrk();
  ffgkey(f, keyword.c_str(), value, comment, &read);
  ffcmrk();
  const std::string v = FromBuffer(value, kValueMax);
  if (read == 0 && v.size() >= 2 && v.compare(v.size() - 2, 2, "&'") == 0) ffplsw(f, &status);
}

}  // namespace

void WriteKeyText(File* unit, KeyWrite how, const std::string& keyword,
                  const std::string& value, const std::string& comment, int& status) {
  // The long-string routines write a value that fits one card as the plain
  // routines do, and a longer one whole over CONTINUE cards.
  const std::string k = Cut(keyword, kKeywordMax), c = Cut(comment, kCommentMax);
  WriteKey(
      how, "fsxkys", status,
      [&] { ffpkls(F(unit), k.c_str(), value.c_str(), c.c_str(), &status); },
      [&] { ffmkls(F(unit), k.c_str(), value.c_str(), c.c_str(), &status); },
      [&] { ffukls(F(unit), k.c_str(), value.c_str(), c.c_str(), &status); });
  AnnounceIfContinued(F(unit), k, status);
}

void fsmcom(File* unit, const std::string& keyword, const std::string& comment,
            int& status) {
  if (!Enter("fsmcom", status)) return;
  ffmcom(F(unit), Cut(keyword, kKeywordMax).c_str(), Cut(comment, kCommentMax).c_str(),
         &status);
}

void fspcom(File* unit, const std::string& text, int& status) {
  if (!Enter("fspcom", status)) return;
  ffpcom(F(unit), Cut(text, kCommentMax).c_str(), &status);
}

void fsphis(File* unit, const std::string& text, int& status) {
  if (!Enter("fsphis", status)) return;
  ffphis(F(unit), Cut(text, kCommentMax).c_str(), &status);
}

// ---- Columns and rows --------------------------------------------------------------

void fsicol(File* unit, int column, const std::string& name, const std::string& tform,
            int& status) {
  if (!Enter("fsicol", status)) return;
  std::string n = Cut(name, kDefinitionMax), t = Cut(tform, kDefinitionMax);
  fficol(F(unit), column, n.data(), t.data(), &status);
}

void fsgtdm(File* unit, int column, int maxdim, std::vector<long>& axes, int& status) {
  if (!Enter("fsgtdm", status)) return;
  if (maxdim < 1) maxdim = 1;
  std::vector<long> lengths(static_cast<std::size_t>(maxdim), 0);
  int naxis = 0;
  ffgtdm(F(unit), column, maxdim, &naxis, lengths.data(), &status);
  if (status != 0) return;
  lengths.resize(static_cast<std::size_t>(std::clamp(naxis, 0, maxdim)));
  axes = std::move(lengths);
}

void fsgtcl(File* unit, int column, long& repeat, long& width, int& status) {
  if (!Enter("fsgtcl", status)) return;
  int typecode = 0;
  long r = 0, w = 0;
  ffgtcl(F(unit), column, &typecode, &r, &w, &status);
  if (status == 0) {
    repeat = r;
    width = w;
  }
}

void fsptdm(File* unit, int column, const std::vector<long>& axes, int& status) {
  if (!Enter("fsptdm", status)) return;
  std::vector<long> lengths(axes);
  ffptdm(F(unit), column, static_cast<int>(lengths.size()), lengths.data(), &status);
}

void fsirow(File* unit, long after, long nrows, int& status) {
  if (!Enter("fsirow", status)) return;
  ffirow(F(unit), after, nrows, &status);
}

void fsdrow(File* unit, long first, long nrows, int& status) {
  if (!Enter("fsdrow", status)) return;
  ffdrow(F(unit), first, nrows, &status);
}

void fsgrsz(File* unit, long& nrows, int& status) {
  if (!Enter("fsgrsz", status)) return;
  long n = 0;
  ffgrsz(F(unit), &n, &status);
  nrows = n;
}

void fsgnrw(File* unit, long& nrows, int& status) {
  if (!Enter("fsgnrw", status)) return;
  long n = 0;
  ffgnrw(F(unit), &n, &status);
  nrows = n;
}

void fsgtbb(File* unit, long row, long first_byte, std::vector<std::uint8_t>& bytes,
            int& status) {
  if (!Enter("fsgtbb", status)) return;
  ffgtbb(F(unit), row, first_byte, static_cast<LONGLONG>(bytes.size()), bytes.data(),
         &status);
}

void fsptbb(File* unit, long row, long first_byte, const std::vector<std::uint8_t>& bytes,
            int& status) {
  if (!Enter("fsptbb", status)) return;
  // The FITS library only reads the bytes.
  ffptbb(F(unit), row, first_byte, static_cast<LONGLONG>(bytes.size()),
         const_cast<std::uint8_t*>(bytes.data()), &status);
}

// ---- Cells ------------------------------------------------------------------------------

void fsgcvd(File* unit, int column, long row, long first, long n, double null,
            double* values, bool& anynull, int& status) {
  if (!Enter("fsgcvd", status)) return;
  int any = 0;
  ffgcvd(F(unit), column, row, first, n, null, values, &any, &status);
  anynull = any != 0;
}

void fsgcve(File* unit, int column, long row, long first, long n, float null,
            float* values, bool& anynull, int& status) {
  if (!Enter("fsgcve", status)) return;
  int any = 0;
  ffgcve(F(unit), column, row, first, n, null, values, &any, &status);
  anynull = any != 0;
}

void fsgcvi(File* unit, int column, long row, long first, long n, std::int16_t null,
            std::int16_t* values, bool& anynull, int& status) {
  if (!Enter("fsgcvi", status)) return;
  int any = 0;
  ffgcvi(F(unit), column, row, first, n, null, values, &any, &status);
  anynull = any != 0;
}

void fsgcvj(File* unit, int column, long row, long first, long n, std::int32_t null,
            std::int32_t* values, bool& anynull, int& status) {
  if (!Enter("fsgcvj", status)) return;
  std::vector<LONGLONG> wide(static_cast<std::size_t>(std::max(n, 0L)), 0);
  int any = 0;
  ffgcvjj(F(unit), column, row, first, n, null, wide.data(), &any, &status);
  anynull = any != 0;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const LONGLONG v = wide[i];
    values[i] = v > INT32_MAX || v < INT32_MIN ? null : static_cast<std::int32_t>(v);
  }
}

namespace {

// A column's display width, which the FITS library finds by searching the
// header: remembered for the column last asked about, as a column is read a
// window of rows at a time, until the header may have changed.
int DisplayWidth(File* unit, int column, int& status) {
  struct Memo {
    const fitsfile* file = nullptr;
    const FITSfile* shared = nullptr;
    int hdu = 0;
    int column = 0;
    std::uint64_t epoch = 0;
    int width = 0;
  };
  static Memo memo;
  const fitsfile* f = F(unit);
  if (memo.file == f && memo.shared == f->Fptr && memo.hdu == f->HDUposition &&
      memo.column == column && memo.epoch == header_epoch && memo.file != nullptr) {
    return memo.width;
  }
  int display = 0;
  ffgcdw(F(unit), column, &display, &status);
  if (status > 0) return 0;
  memo = {f, f->Fptr, f->HDUposition, column, header_epoch, display};
  return display;
}

// Texts of a column into `values`, one per slot, each cut at `width`; the
// FITS library writes into one block sized for the widest text it can
// write for this column.
void ReadTexts(File* unit, int column, long row, long first, std::span<std::string> values,
               const std::string& null, int width, bool& anynull, int& status) {
  int type = 0;
  long repeat = 0, stored = 0;
  ffgtcl(F(unit), column, &type, &repeat, &stored, &status);
  if (status > 0) return;
  const int display = DisplayWidth(unit, column, status);
  if (status > 0) return;
  const std::size_t size =
      static_cast<std::size_t>(std::max({stored, static_cast<long>(display),
                                         static_cast<long>(width), 80L})) + 1;
  const std::size_t count = values.size();
  // Kept from call to call: a column read a window at a time would map and
  // fault in a fresh block each time. Each text the FITS library writes
  // ends in a 0; one it never reaches reads as empty.
  static auto* block = new std::vector<char>;
  static auto* pointers = new std::vector<char*>;
  static auto* flags = new std::vector<char>;
  if (block->size() < count * size) block->resize(count * size);
  pointers->resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    (*pointers)[i] = block->data() + i * size;
    (*pointers)[i][0] = 0;
    (*pointers)[i][size - 1] = 0;
  }
  // Undefined elements are flagged rather than replaced: given an empty
  // replacement the FITS library would not look for them at all, and an
  // ASCII table's undefined field would come back as its TNULL text.
  flags->assign(count, 0);
  int any = 0;
  ffgcfs(F(unit), column, row, first, static_cast<LONGLONG>(count), pointers->data(),
         flags->data(), &any, &status);
  anynull = any != 0;
  const std::size_t max = static_cast<std::size_t>(std::max(width, 0));
  for (std::size_t i = 0; i < count; ++i) {
    if ((*flags)[i] != 0) {
      values[i] = Cut(null, max);
      continue;
    }
    const char* text = (*pointers)[i];
    values[i].assign(text, std::min(strnlen(text, size), max));
  }
}

}  // namespace

void fsgcvs(File* unit, int column, long row, long first, long n, const std::string& null,
            std::vector<std::string>& values, int width, bool& anynull, int& status) {
  if (!Enter("fsgcvs", status)) return;
  values.resize(static_cast<std::size_t>(std::max(n, 0L)));
  ReadTexts(unit, column, row, first, values, null, width, anynull, status);
}

void fsgcvs(File* unit, int column, long row, long first, std::span<std::string> values,
            const std::string& null, int width, bool& anynull, int& status) {
  if (!Enter("fsgcvs", status)) return;
  ReadTexts(unit, column, row, first, values, null, width, anynull, status);
}

void fsgcfl(File* unit, int column, long row, long first, long n, std::vector<bool>& values,
            std::vector<bool>& nulls, bool& anynull, int& status) {
  if (!Enter("fsgcfl", status)) return;
  const std::size_t count = static_cast<std::size_t>(std::max(n, 0L));
  std::vector<char> v(count, 0), f(count, 0);
  int any = 0;
  ffgcfl(F(unit), column, row, first, n, v.data(), f.data(), &any, &status);
  anynull = any != 0;
  values.assign(count, false);
  nulls.assign(count, false);
  for (std::size_t i = 0; i < count; ++i) {
    values[i] = v[i] != 0;
    nulls[i] = f[i] != 0;
  }
}

void fsgcx(File* unit, int column, long row, long first_bit, long nbits,
           std::vector<bool>& bits, int& status) {
  if (!Enter("fsgcx", status)) return;
  std::vector<char> b(static_cast<std::size_t>(std::max(nbits, 0L)), 0);
  ffgcx(F(unit), column, row, first_bit, nbits, b.data(), &status);
  bits.assign(b.size(), false);
  for (std::size_t i = 0; i < b.size(); ++i) bits[i] = b[i] != 0;
}

void fspcld(File* unit, int column, long row, long first, long n, const double* values,
            int& status) {
  if (!Enter("fspcld", status)) return;
  ffpcld(F(unit), column, row, first, n, const_cast<double*>(values), &status);
}

void fspcle(File* unit, int column, long row, long first, long n, const float* values,
            int& status) {
  if (!Enter("fspcle", status)) return;
  ffpcle(F(unit), column, row, first, n, const_cast<float*>(values), &status);
}

void fspcli(File* unit, int column, long row, long first, long n,
            const std::int16_t* values, int& status) {
  if (!Enter("fspcli", status)) return;
  ffpcli(F(unit), column, row, first, n, const_cast<short*>(values), &status);
}

void fspclj(File* unit, int column, long row, long first, long n,
            const std::int32_t* values, int& status) {
  if (!Enter("fspclj", status)) return;
  static_assert(std::is_same_v<std::int32_t, int>, "the FITS library's int is 32 bits");
  // The FITS library only reads the values.
  ffpclk(F(unit), column, row, first, n, const_cast<int*>(values), &status);
}

void fspcll(File* unit, int column, long row, long first, long n, const bool* values,
            int& status) {
  if (!Enter("fspcll", status)) return;
  std::vector<char> bytes(static_cast<std::size_t>(std::max(n, 0L)));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = values[i] ? 1 : 0;
  ffpcll(F(unit), column, row, first, n, bytes.data(), &status);
}

void fspcls(File* unit, int column, long row, long first, long n,
            const std::vector<std::string>& values, int width, int& status) {
  const std::size_t count = std::min(static_cast<std::size_t>(std::max(n, 0L)), values.size());
  fspcls(unit, column, row, first, std::span<const std::string>(values.data(), count), width,
         status);
}

void fspcls(File* unit, int column, long row, long first, std::span<const std::string> values,
            int width, int& status) {
  if (!Enter("fspcls", status)) return;
  // Texts that fit are passed as they are (the FITS library only reads
  // them); longer ones cut in a copy.
  const std::size_t max = static_cast<std::size_t>(std::max(width, 0));
  std::vector<std::string> cut;  // never moves once filled: its room is kept first
  if (std::any_of(values.begin(), values.end(), [&](const std::string& v) { return v.size() > max; })) {
    cut.reserve(values.size());
  }
  std::vector<char*> pointers;
  pointers.reserve(values.size());
  for (const std::string& v : values) {
    if (v.size() <= max) {
      pointers.push_back(const_cast<char*>(v.c_str()));
    } else {
      cut.push_back(v.substr(0, max));
      pointers.push_back(cut.back().data());
    }
  }
  ffpcls(F(unit), column, row, first, static_cast<LONGLONG>(values.size()), pointers.data(),
         &status);
}

void fspclu(File* unit, int column, long row, long first, long n, int& status) {
  if (!Enter("fspclu", status)) return;
  ffpclu(F(unit), column, row, first, n, &status);
}

void fspclx(File* unit, int column, long row, long first_bit, long nbits,
            const std::vector<bool>& bits, int& status) {
  if (!Enter("fspclx", status)) return;
  std::vector<char> b(static_cast<std::size_t>(std::max(nbits, 0L)), 0);
  for (std::size_t i = 0; i < b.size() && i < bits.size(); ++i) b[i] = bits[i] ? 1 : 0;
  ffpclx(F(unit), column, row, first_bit, nbits, b.data(), &status);
}

// ---- Elements as stored ----------------------------------------------------------------

namespace {

// The FITS library's description of a column of the table unit `f` stands
// on, made current first as the library's own column routines do.
const tcolumn* StoredColumn(fitsfile* f, int column, int& status) {
  if (f->HDUposition != f->Fptr->curhdu) {
    ffmahd(f, f->HDUposition + 1, nullptr, &status);
  } else if (f->Fptr->datastart == DATA_UNDEFINED) {
    ffrdef(f, &status);
  }
  if (status > 0) return nullptr;
  if (f->Fptr->hdutype == IMAGE_HDU) {
    status = NOT_TABLE;
  } else if (column < 1 || column > f->Fptr->tfield) {
    status = BAD_COL_NUM;
  }
  return status > 0 ? nullptr : f->Fptr->tableptr + (column - 1);
}

// The FITS library's conversions of the values a put takes (32-bit ints
// as longs) into the raw integers a B, I or J column stores, scaled and
// rounded as the put does.
template <class In>
struct Conversions;
#define KELM_FITS_CONVERSIONS(In, from)                                      \
  template <>                                                                \
  struct Conversions<In> {                                                   \
    static constexpr auto kByte = ff##from##fi1;                             \
    static constexpr auto kShort = ff##from##fi2;                            \
    static constexpr auto kInt = ff##from##fi4;                              \
  };
KELM_FITS_CONVERSIONS(double, r8)
KELM_FITS_CONVERSIONS(float, r4)
KELM_FITS_CONVERSIONS(long, i4)
KELM_FITS_CONVERSIONS(short, i2)
#undef KELM_FITS_CONVERSIONS

// Converted a block at a time into buffers of fixed size: a put of one
// value needs no allocation, and a put of a column no call per value.
template <class In, class Raw, class V>
long FirstRawNull(const tcolumn& c, std::span<const V> values) {
  constexpr std::size_t kBlock = 1024;
  std::array<In, kBlock> in;
  std::array<Raw, kBlock> raw;
  for (std::size_t start = 0; start < values.size(); start += kBlock) {
    const std::size_t n = std::min(kBlock, values.size() - start);
    std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(start), n, in.begin());
    // A value beyond the stored range is limited as the put limits it; the
    // put itself reports the overflow.
    int overflow = 0;
    const long count = static_cast<long>(n);
    if constexpr (std::is_same_v<Raw, unsigned char>) {
      Conversions<In>::kByte(in.data(), count, c.tscale, c.tzero, raw.data(), &overflow);
    } else if constexpr (std::is_same_v<Raw, short>) {
      Conversions<In>::kShort(in.data(), count, c.tscale, c.tzero, raw.data(), &overflow);
    } else {
      Conversions<In>::kInt(in.data(), count, c.tscale, c.tzero, raw.data(), &overflow);
    }
    const auto found = std::find_if(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(n),
                                    [&](Raw r) { return static_cast<LONGLONG>(r) == c.tnull; });
    if (found != raw.begin() + static_cast<std::ptrdiff_t>(n)) {
      return static_cast<long>(start) + static_cast<long>(found - raw.begin());
    }
  }
  return -1;
}

// An ASCII table's field is undefined when it begins with the TNULL text;
// an empty TNULL, or one wider than the field, marks none.
long FirstFieldNull(const tcolumn& c, const std::vector<std::string>& fields) {
  const std::string null = FromBuffer(c.strnull, sizeof c.strnull);
  if (null.empty() || null[0] == ASCII_NULL_UNDEFINED ||
      static_cast<long>(null.size()) > c.twidth) {
    return -1;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].compare(0, null.size(), null) == 0) return static_cast<long>(i);
  }
  return -1;
}

// Numbers in an ASCII table's field: scaled and printed by the C format of
// the column's TFORM, as the FITS library writes them. It prints numbers
// as doubles; a format for anything else gives no fields.
template <class V>
std::vector<std::string> PrintedFields(const tcolumn& c, std::span<const V> values) {
  char tform[sizeof c.tform + 1] = {0};
  std::memcpy(tform, c.tform, sizeof c.tform);
  char format[FLEN_VALUE] = {0};
  ffcfmt(tform, format);
  const std::string_view f(format);
  if (f.empty() || std::string_view("fEeGg").find(f.back()) == std::string_view::npos) return {};
  std::vector<std::string> fields;
  for (V v : values) {
    double d = static_cast<double>(v);
    if (c.tscale != 1.0 || c.tzero != 0.0) d = (d - c.tzero) / c.tscale;
    char field[512] = {0};
    std::snprintf(field, sizeof field, format, d);
    fields.emplace_back(field);
  }
  return fields;
}

// `In` is the type the put of V values hands to the FITS library.
template <class In, class V>
long FirstNumberNull(File* unit, int column, std::span<const V> values, int& status) {
  if (!Enter("FirstStoredAsNull", status)) return -1;
  const tcolumn* c = StoredColumn(F(unit), column, status);
  if (c == nullptr) return -1;
  if (F(unit)->Fptr->hdutype == ASCII_TBL) {
    // Numbers go into a text column as texts (the overload below). Every
    // field of an ASCII table is stored as characters: TFORM tells.
    if (c->tform[0] == 'A') return -1;
    return FirstFieldNull(*c, PrintedFields<V>(*c, values));
  }
  if (c->tnull == NULL_UNDEFINED) return -1;
  switch (c->tdatatype) {
    case TBYTE: return FirstRawNull<In, unsigned char, V>(*c, values);
    case TSHORT: return FirstRawNull<In, short, V>(*c, values);
    case TLONG: return FirstRawNull<In, int, V>(*c, values);
    default: return -1;
  }
}

}  // namespace

void ReadStoredIntegers(File* unit, int column, long row, long n,
                        std::vector<std::int64_t>& values, int& status) {
  if (!Enter("ReadStoredIntegers", status)) return;
  const tcolumn* c = StoredColumn(F(unit), column, status);
  if (c == nullptr) return;
  const double scale = c->tscale, zero = c->tzero;
  std::vector<LONGLONG> raw(static_cast<std::size_t>(std::max(n, 0L)), 0);
  int any = 0;
  // Without scaling, and with 0 for the undefined value (no search for
  // undefined elements), the library gives what is stored.
  fftscl(F(unit), column, 1.0, 0.0, &status);
  ffgcvjj(F(unit), column, row, 1, n, 0, raw.data(), &any, &status);
  int restored = 0;
  fftscl(F(unit), column, scale, zero, &restored);
  if (status == 0) status = restored;
  if (status == 0) values.assign(raw.begin(), raw.end());
}

void ReadStoredFields(File* unit, int column, long row, long nrows,
                      std::vector<std::string>& fields, int& status) {
  if (!Enter("ReadStoredFields", status)) return;
  const tcolumn* c = StoredColumn(F(unit), column, status);
  if (c == nullptr) return;
  if (F(unit)->Fptr->hdutype != ASCII_TBL) {
    status = NOT_ATABLE;
    return;
  }
  const std::size_t length = static_cast<std::size_t>(F(unit)->Fptr->rowlength);
  const std::size_t offset = static_cast<std::size_t>(c->tbcol);
  const std::size_t width = static_cast<std::size_t>(c->twidth);
  std::vector<unsigned char> bytes(length * static_cast<std::size_t>(std::max(nrows, 0L)));
  if (!bytes.empty()) {
    ffgtbb(F(unit), row, 1, static_cast<LONGLONG>(bytes.size()), bytes.data(), &status);
  }
  if (status != 0) return;
  fields.clear();
  for (std::size_t at = offset; at + width <= bytes.size(); at += length) {
    fields.emplace_back(reinterpret_cast<const char*>(bytes.data() + at), width);
  }
}

namespace {

// The FITS library's code of the stored type whose values are T's.
template <class T>
constexpr int kStoredCode = std::is_same_v<T, double>         ? TDOUBLE
                            : std::is_same_v<T, float>        ? TFLOAT
                            : std::is_same_v<T, std::int32_t> ? TLONG
                                                              : TSHORT;

// Rows read and written at a time: about 1 MiB.
constexpr LONGLONG kStoredBlockBytes = 1 << 20;

// Rows row.. (n of them) of a binary table's column that `accepts`: read
// a block at a time, each cell i given to store(i, its first byte), and
// written back. False, and nothing done, when not accepted or beyond the
// rows the file holds; true when done or failed.
template <class Accepts, class Store>
bool PutStoredCells(File* unit, int column, long row, LONGLONG n, Accepts&& accepts,
                    Store&& store, int& status) {
  if (status > 0) return false;
  fitsfile* f = F(unit);
  const tcolumn* c = StoredColumn(f, column, status);
  if (c == nullptr) return true;
  if (f->Fptr->hdutype != BINARY_TBL || !accepts(*c) || row < 1 ||
      row + n - 1 > f->Fptr->numrows) {
    return false;
  }
  if (!Enter("PutStoredElements", status)) return true;
  const auto length = static_cast<std::size_t>(f->Fptr->rowlength);
  const auto offset = static_cast<std::size_t>(c->tbcol);
  const LONGLONG per_block = std::max<LONGLONG>(1, kStoredBlockBytes / f->Fptr->rowlength);
  std::vector<unsigned char> block;
  for (LONGLONG done = 0; done < n && status <= 0; done += per_block) {
    const LONGLONG rows = std::min(per_block, n - done);
    block.resize(static_cast<std::size_t>(rows) * length);
    // The library writes out what its buffers hold of these rows first.
    ffgtbb(f, row + done, 1, static_cast<LONGLONG>(block.size()), block.data(), &status);
    if (status > 0) break;
    for (LONGLONG i = 0; i < rows; ++i) {
      store(static_cast<std::size_t>(done + i),
            block.data() + static_cast<std::size_t>(i) * length + offset);
    }
    ffptbb(f, row + done, 1, static_cast<LONGLONG>(block.size()), block.data(), &status);
  }
  return true;
}

// Numbers as the puts store them in a column of their own type without
// scaling: big-endian.
template <class T>
bool PutStored(File* unit, int column, long row, std::span<const T> values, T skip, int& status) {
  auto accepts = [](const tcolumn& c) {
    return c.tdatatype == kStoredCode<T> && c.trepeat == 1 && c.tscale == 1.0 && c.tzero == 0.0;
  };
  using Bits = std::conditional_t<sizeof(T) == 8, std::uint64_t,
                                  std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint16_t>>;
  auto store = [&](std::size_t i, unsigned char* cell) {
    if (values[i] == skip) return;
    auto bits = std::bit_cast<Bits>(values[i]);
    if constexpr (std::endian::native == std::endian::little) {
      if constexpr (sizeof(Bits) == 8) bits = __builtin_bswap64(bits);
      else if constexpr (sizeof(Bits) == 4) bits = __builtin_bswap32(bits);
      else bits = __builtin_bswap16(bits);
    }
    std::memcpy(cell, &bits, sizeof bits);
  };
  return PutStoredCells(unit, column, row, static_cast<LONGLONG>(values.size()), accepts, store,
                        status);
}

}  // namespace

bool PutStoredElements(File* unit, int column, long row, std::span<const double> values,
                       double skip, int& status) {
  return PutStored(unit, column, row, values, skip, status);
}

bool PutStoredElements(File* unit, int column, long row, std::span<const float> values,
                       float skip, int& status) {
  return PutStored(unit, column, row, values, skip, status);
}

bool PutStoredElements(File* unit, int column, long row, std::span<const std::int32_t> values,
                       std::int32_t skip, int& status) {
  return PutStored(unit, column, row, values, skip, status);
}

bool PutStoredElements(File* unit, int column, long row, std::span<const std::int16_t> values,
                       std::int16_t skip, int& status) {
  return PutStored(unit, column, row, values, skip, status);
}

// A text as the put stores it in a column of one string per cell: up to
// its first zero byte, cut at the width or padded with blanks.
bool PutStoredElements(File* unit, int column, long row, std::span<const std::string> values,
                       int& status) {
  std::size_t width = 0;
  auto accepts = [&](const tcolumn& c) {
    width = static_cast<std::size_t>(std::max(c.twidth, 0L));
    return c.tdatatype == TSTRING && c.twidth > 0 && c.trepeat == c.twidth;
  };
  auto store = [&](std::size_t i, unsigned char* cell) {
    const std::size_t n = strnlen(values[i].c_str(), width);
    std::memcpy(cell, values[i].data(), n);
    std::memset(cell + n, ' ', width - n);
  };
  return PutStoredCells(unit, column, row, static_cast<LONGLONG>(values.size()), accepts, store,
                        status);
}

long FirstStoredAsNull(File* unit, int column, std::span<const double> values, int& status) {
  return FirstNumberNull<double, double>(unit, column, values, status);
}

long FirstStoredAsNull(File* unit, int column, std::span<const float> values, int& status) {
  return FirstNumberNull<float, float>(unit, column, values, status);
}

long FirstStoredAsNull(File* unit, int column, std::span<const std::int32_t> values,
                       int& status) {
  return FirstNumberNull<long, std::int32_t>(unit, column, values, status);
}

long FirstStoredAsNull(File* unit, int column, std::span<const std::int16_t> values,
                       int& status) {
  return FirstNumberNull<short, std::int16_t>(unit, column, values, status);
}

long FirstStoredAsNull(File* unit, int column, std::span<const std::string> values,
                       int& status) {
  if (!Enter("FirstStoredAsNull", status)) return -1;
  const tcolumn* c = StoredColumn(F(unit), column, status);
  if (c == nullptr || F(unit)->Fptr->hdutype != ASCII_TBL) return -1;
  // The put pads a text with blanks to the field, or cuts it there.
  const std::size_t width = static_cast<std::size_t>(c->twidth);
  std::vector<std::string> fields;
  for (const std::string& v : values) {
    std::string field = v.substr(0, width);
    field.resize(width, ' ');
    fields.push_back(std::move(field));
  }
  return FirstFieldNull(*c, fields);
}

}  // namespace tables::fits
