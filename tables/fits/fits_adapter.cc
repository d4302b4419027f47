#include "fits_adapter.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "fits_call.h"
#include "fits_driver.h"
#include "fits_unit_check.h"
#include "table_error.h"

namespace tables::fits {

using internal::Cut;
using internal::Enter;
using internal::F;
using internal::FromBuffer;
using unit_check::CheckFirstUnitOf;
using unit_check::CheckNextUnit;
using unit_check::EnterNextUnit;
using unit_check::PassToLastUnit;

namespace {

// Limits of the FITS library's text buffers, less their terminators.
constexpr std::size_t kKeywordMax = 72;
constexpr std::size_t kValueMax = 71;
constexpr std::size_t kCommentMax = 73;
constexpr std::size_t kCardMax = 81;
constexpr std::size_t kDefinitionMax = 70;
constexpr std::size_t kErrorTextMax = 1023;

FaultHook& Hook() {
  static auto* hook = new FaultHook;  // lives as long as the process
  return *hook;
}

std::uint64_t changes = 0;
// Moves on with every call that may change a file and with every open and
// close: what is remembered of a header holds only while it stands still.
std::uint64_t header_epoch = 0;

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

bool internal::Enter(const char* wrapper, int& status) {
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

// ---- Errors ------------------------------------------------------------------

std::string fsgmsg() {
  char message[FLEN_ERRMSG] = {0};
  if (ffgmsg(message) == 0) return "";
  return FromBuffer(message, sizeof message);
}

void ftcmsg() { ffcmsg(); }

void fspmsg(const std::string& message) {
  constexpr std::size_t kMost = FLEN_ERRMSG - 1;
  std::string_view rest(message);
  while (rest.size() > kMost) {
    std::size_t cut = rest.rfind(' ', kMost);
    if (cut == 0 || cut == std::string_view::npos) cut = kMost;
    ffpmsg(std::string(rest.substr(0, cut)).c_str());
    rest.remove_prefix(cut);
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  ffpmsg(std::string(rest).c_str());
}

void RaiseStatus(int status) {
  if (status == 0) return;
  // A file that may not be opened now says why itself.
  if (status == FILE_NOT_OPENED) {
    if (std::exception_ptr refusal = driver::TakeRefusal()) {
      ftcmsg();
      std::rethrow_exception(refusal);
    }
  }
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
  if (text.empty()) {
    // Some failures queue no message: the status's own text says what it is.
    char reason[FLEN_STATUS] = {0};
    ffgerr(status, reason);
    text = reason;
  }
  Fail(status < 1 ? 1 : status, Cut(text, kErrorTextMax));
}

void SetFaultHook(FaultHook hook) { Hook() = std::move(hook); }

bool MayChange(std::string_view wrapper) {
  if (wrapper.substr(0, 3) == "fsg" || wrapper.substr(0, 4) == "Read") return false;
  // A flush point writes out what earlier changes left; one that fails
  // leaves them to the next. A put's values are looked at before it
  // changes anything: a put refused for them has changed nothing.
  for (std::string_view reader : {"fsopen", "fsinit", "fsclos", "fsmahd", "fspsvc", "FlushPoint",
                                  "FirstStoredAsNull", "MayStoreAsNull"}) {
    if (wrapper == reader) return false;
  }
  return true;
}

std::uint64_t ChangeCount() { return changes; }

void DiscardChanges(File* unit) {
  if (unit != nullptr && F(unit)->Fptr != nullptr) driver::MarkFailed(F(unit)->Fptr->filehandle);
}

// ---- Files and header units ------------------------------------------------------

namespace {

void FlushPointOf(fitsfile* f, int& status) {
  if (status > 0 || f == nullptr || f->Fptr == nullptr || f->Fptr->writemode != READWRITE) return;
  ffflus(f, &status);
  if (status > 0) return;
  try {
    driver::FlushPoint(f->Fptr->filehandle);
  } catch (const TableError& e) {
    fspmsg(e.what());
    status = WRITE_ERROR;
  }
}

}  // namespace

namespace {

// The units open through fsopen and fsinit, by the driver's name of their
// file. The FITS library would itself share one open file between units
// opened for writing, but opens a file anew for each reader (with buffers
// and header positions of its own that a writer's changes leave stale), and
// refuses a writer beside a reader.
// A forked child's own opens share none of its parent's units.
struct OpenUnit {
  fitsfile* f;
  std::string through_driver;
  pid_t opener;
};
std::vector<OpenUnit>& OpenUnits() {
  static auto* units = new std::vector<OpenUnit>;  // lives as long as the process
  return *units;
}

fitsfile* OpenUnitOf(const std::string& through_driver) {
  for (const OpenUnit& unit : OpenUnits()) {
    if (unit.through_driver == through_driver && unit.opener == ::getpid()) return unit.f;
  }
  return nullptr;
}

void NoteOpened(fitsfile* f, const std::string& through_driver, int status) {
  if (status <= 0 && f != nullptr) OpenUnits().push_back({f, through_driver, ::getpid()});
}

void NoteClosed(fitsfile* f) {
  auto& units = OpenUnits();
  units.erase(std::remove_if(units.begin(), units.end(), [&](const OpenUnit& unit) { return unit.f == f; }),
              units.end());
}

}  // namespace

void fsopen(File*& unit, const std::string& name, int iomode, int, int& status) {
  if (!Enter("fsopen", status)) return;
  fitsfile* f = nullptr;
  const std::string through_driver = driver::NameFor(name, name);
  if (fitsfile* open = OpenUnitOf(through_driver)) {
    if (iomode != 0 && open->Fptr->writemode != READWRITE) {
      if (!driver::MakeWritable(open->Fptr->filehandle)) {
        status = FILE_NOT_OPENED;
        return;
      }
      open->Fptr->writemode = READWRITE;
    }
    ffreopen(open, &f, &status);
  } else {
    // The FITS library enters the first unit as it opens the file.
    CheckFirstUnitOf(name, through_driver, status);
    if (status > 0) return;
    ffopen(&f, through_driver.c_str(), iomode == 0 ? READONLY : READWRITE, &status);
  }
  NoteOpened(f, through_driver, status);
  unit = reinterpret_cast<File*>(f);
}

void fsinit(File*& unit, const std::string& name, int, int& status) {
  if (!Enter("fsinit", status)) return;
  fitsfile* f = nullptr;
  const std::string through_driver = driver::NameFor(name, name);
  ffinit(&f, through_driver.c_str(), &status);
  NoteOpened(f, through_driver, status);
  unit = reinterpret_cast<File*>(f);
}

void fsclos(File* unit, int& status) {
  NoteClosed(F(unit));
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

bool IsOpenFile(const std::string& name) { return driver::IsOpen(name); }

std::shared_ptr<std::uint64_t> HeadVersionOf(File* unit) {
  if (unit == nullptr || F(unit)->Fptr == nullptr) return nullptr;
  return driver::HeadVersion(F(unit)->Fptr->filehandle);
}

void FlushPoint(File* unit, int& status) {
  if (!Enter("FlushPoint", status)) return;
  FlushPointOf(F(unit), status);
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

namespace {

// The FITS library counts rows written past a table's end at once, and
// puts them into NAXIS2 later (ffrdef), but only while NAXIS2 still holds
// the count it read, taking any other value for one its caller set. Its
// row inserts and deletes set NAXIS2 from its own count and move the count
// it read by the same rows: made while appended rows wait, they leave the
// two apart for good, and rows appended from then on never reach NAXIS2 (a
// close loses them without a word). So waiting rows go into NAXIS2 first.
void CountWaitingRows(File* unit, int& status) { ffrdef(F(unit), &status); }

}  // namespace

void fsirow(File* unit, long after, long nrows, int& status) {
  if (!Enter("fsirow", status)) return;
  CountWaitingRows(unit, status);
  ffirow(F(unit), after, nrows, &status);
}

void fsdrow(File* unit, long first, long nrows, int& status) {
  if (!Enter("fsdrow", status)) return;
  CountWaitingRows(unit, status);
  ffdrow(F(unit), first, nrows, &status);
}

void fsgrsz(File* unit, long& nrows, int& status) {
  if (!Enter("fsgrsz", status)) return;
  long n = 0;
  ffgrsz(F(unit), &n, &status);
  nrows = n;
}

void fsghad(File* unit, long long& data_start, long long& file_bytes, int& status) {
  if (!Enter("fsghad", status)) return;
  LONGLONG header = 0, data = 0, end = 0;
  ffghadll(F(unit), &header, &data, &end, &status);
  if (status > 0) return;
  data_start = data;
  file_bytes = F(unit)->Fptr->logfilesize;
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
// write for this column. A string column's texts are its stored strings,
// whatever its display format (TDISP) says: only numbers are written as
// the display format lays them out, and a display width read from the
// file must not size the block of a text column.
void ReadTexts(File* unit, int column, long row, long first, std::span<std::string> values,
               const std::string& null, int width, bool& anynull, int& status) {
  int type = 0;
  long repeat = 0, stored = 0;
  ffgtcl(F(unit), column, &type, &repeat, &stored, &status);
  if (status > 0) return;
  const int display = type == TSTRING ? 0 : DisplayWidth(unit, column, status);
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

}  // namespace tables::fits
