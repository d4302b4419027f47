#include "iraf_adapter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

#include "table_error.h"

namespace {
using tables::iraf::XCHAR;
using tables::iraf::XINT;
}  // namespace

extern "C" {
XINT xerpsh_(void);
XINT xerpoi_(void);
XINT errget_(XCHAR* message, XINT* maxch);
XINT xerror_(XINT* code, XCHAR* message);
XINT xfopen_(XCHAR* name, XINT* mode, XINT* type);
XINT xfcloe_(XINT* fd);
XINT xfread_(XINT* fd, XCHAR* buffer, XINT* maxchars);
XINT xfwrie_(XINT* fd, XCHAR* buffer, XINT* nchars);
XINT xfseek_(XINT* fd, XINT* offset);
XINT xffluh_(XINT* fd);
XINT xfdele_(XCHAR* name);
XINT fcopy_(XCHAR* oldfile, XCHAR* newfile);
XINT xmktep_(XCHAR* root, XCHAR* temp, XINT* maxch);
XINT fnldir_(XCHAR* vfn, XCHAR* ldir, XINT* maxch);
XINT fmapfn_(XCHAR* vfn, XCHAR* osfn, XINT* maxch);
XINT fstati_(XINT* fd, XINT* what);
XINT fseti_(XINT* fd, XINT* what, XINT* value);
XINT fstdfe_(XCHAR* name, XINT* fd);
XINT fpathe_(XCHAR* vfn, XCHAR* pathname, XINT* maxch);
XINT getlle_(XINT* fd, XCHAR* line, XINT* maxch);
XINT ctotok_(XCHAR* text, XINT* ip, XCHAR* token, XINT* maxch);
XINT ctowrd_(XCHAR* text, XINT* ip, XCHAR* word, XINT* maxch);
XINT ctoi_(XCHAR* text, XINT* ip, XINT* value);
XINT ctod_(XCHAR* text, XINT* ip, double* value);
XINT ctor_(XCHAR* text, XINT* ip, float* value);
XINT ctol_(XCHAR* text, XINT* ip, XINT* value);
XINT patmae_(XCHAR* pattern, XCHAR* compiled, XINT* size);
XINT patmah_(XCHAR* text, XCHAR* compiled);
XINT sprinf_(XCHAR* out, XINT* maxch, XCHAR* format);
XINT pargd_(double* value);
XINT pargr_(float* value);
XINT pargi_(XINT* value);
XINT pargb_(XINT* value);
XINT pargsr_(XCHAR* value);
XINT sscan_(XCHAR* text);
XINT gargd_(double* value);
XINT gargr_(float* value);
XINT gargi_(XINT* value);
XINT gargb_(XINT* value);
XINT nscan_(void);
}

namespace tables::iraf {
namespace {

constexpr XINT kWorkLength = 1023;  // IRAF's SZ_LINE

FaultHook& Hook() {
  static FaultHook hook;
  return hook;
}

std::uint64_t file_changes = 0;

void Touch(std::string_view operation) {
  if (Hook()) Hook()(operation);
}

[[noreturn]] void ThrowPosted() {
  std::vector<XCHAR> message(kWorkLength + 1, 0);
  XINT maxch = kWorkLength;
  XINT code = errget_(message.data(), &maxch);
  throw TableError(static_cast<int>(code), FromLib(message.data()));
}

// Runs one IRAF call inside its own handler level; a posted error becomes a
// TableError and is no longer pending in IRAF.
template <class F>
auto Guarded(F&& call) {
  xerpsh_();
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    if (xerpoi_()) ThrowPosted();
  } else {
    auto result = call();
    if (xerpoi_()) ThrowPosted();
    return result;
  }
}

}  // namespace

std::vector<XCHAR> ToLib(std::string_view text) {
  std::vector<XCHAR> out;
  out.reserve(text.size() + 1);
  for (char c : text) out.push_back(static_cast<XCHAR>(static_cast<unsigned char>(c)));
  out.push_back(0);
  return out;
}

std::string FromLib(const XCHAR* text, std::size_t maxch) {
  std::string out;
  AssignFromLib(text, maxch, out);
  return out;
}

void AssignFromLib(const XCHAR* text, std::size_t maxch, std::string& out) {
  std::size_t n = 0;
  if (text != nullptr) {
    while (n < maxch && text[n] != 0) ++n;
  }
  out.resize(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(text[i] & 0xff);
}

void PostError(int code, const std::string& message) {
  XINT xcode = code;
  std::vector<XCHAR> text = ToLib(message);
  xerror_(&xcode, text.data());
}

long OpenFile(const std::string& name, int mode, FileKind kind) {
  Touch("open");
  ++file_changes;
  std::vector<XCHAR> xname = ToLib(name);
  XINT xmode = mode, xtype = static_cast<XINT>(kind);
  return Guarded([&] { return xfopen_(xname.data(), &xmode, &xtype); });
}

void CloseFile(long fd) {
  Touch("close");
  ++file_changes;
  XINT xfd = fd;
  Guarded([&] { xfcloe_(&xfd); });
}

long ReadUnits(long fd, void* buffer, long units) {
  Touch("read");
  XINT xfd = fd, xunits = units;
  XINT n = Guarded(
      [&] { return xfread_(&xfd, static_cast<XCHAR*>(buffer), &xunits); });
  return n == kEof ? 0 : n;
}

void WriteUnits(long fd, const void* buffer, long units) {
  Touch("write");
  ++file_changes;
  XINT xfd = fd, xunits = units;
  // IRAF's write does not modify its buffer; its prototype is not const.
  auto* data = const_cast<XCHAR*>(static_cast<const XCHAR*>(buffer));
  Guarded([&] { xfwrie_(&xfd, data, &xunits); });
}

void SeekUnit(long fd, long unit) {
  Touch("seek");
  XINT xfd = fd, offset = unit;
  Guarded([&] { xfseek_(&xfd, &offset); });
}

void FlushFile(long fd) {
  Touch("flush");
  XINT xfd = fd;
  Guarded([&] { xffluh_(&xfd); });
}

std::string TempNameBeside(const std::string& file) {
  Touch("tempname");
  std::vector<XCHAR> xname = ToLib(file);
  std::vector<XCHAR> directory(kWorkLength + 1, 0);
  XINT xmax = kWorkLength;
  Guarded([&] { fnldir_(xname.data(), directory.data(), &xmax); });
  std::vector<XCHAR> root = ToLib(FromLib(directory.data()) + "tbl");
  std::vector<XCHAR> out(kWorkLength + 1, 0);
  Guarded([&] { xmktep_(root.data(), out.data(), &xmax); });
  std::string name = FromLib(out.data());
  if (name.empty() || name.size() > 255) {
    throw TableError(1, "no room for a temporary file name beside " + file);
  }
  return name;
}

// IRAF returns the host's name packed, one byte per char.
std::string HostName(const std::string& name) {
  std::vector<XCHAR> xname = ToLib(name);
  std::vector<XCHAR> out(kWorkLength + 1, 0);
  XINT xmax = kWorkLength;
  Guarded([&] { fmapfn_(xname.data(), out.data(), &xmax); });
  const char* packed = reinterpret_cast<const char*>(out.data());
  return std::string(packed, strnlen(packed, 2 * kWorkLength));
}

void ReplaceFile(const std::string& from, const std::string& to) {
  Touch("rename");
  ++file_changes;
  // IRAF's own rename refuses to overwrite, which would force a delete of
  // the old file first and leave a moment without any table file.
  std::string host_from = HostName(from), host_to = HostName(to);
  if (std::rename(host_from.c_str(), host_to.c_str()) != 0) {
    throw TableError(1, "cannot rename " + from + " to " + to + ": " +
                            std::strerror(errno));
  }
}

void DeleteFile(const std::string& name) {
  Touch("delete");
  ++file_changes;
  std::vector<XCHAR> xname = ToLib(name);
  Guarded([&] { xfdele_(xname.data()); });
}

void CopyFile(const std::string& from, const std::string& to) {
  Touch("copy");
  std::vector<XCHAR> xfrom = ToLib(from), xto = ToLib(to);
  Guarded([&] { fcopy_(xfrom.data(), xto.data()); });
}

std::uint64_t FileChangeCount() { return file_changes; }

long FileBufferSize(long fd) {
  XINT xfd = fd, what = kOptionBufSize;
  return Guarded([&] { return fstati_(&xfd, &what); });
}

void SetFileOption(long fd, long option, long value) {
  XINT xfd = fd, what = option, xvalue = value;
  Guarded([&] { fseti_(&xfd, &what, &xvalue); });
}

bool IsStandardStream(const std::string& name) {
  std::vector<XCHAR> xname = ToLib(name);
  XINT fd = 0;
  return Guarded([&] { return fstdfe_(xname.data(), &fd); }) != 0;
}

std::string ExpandName(const std::string& name, std::size_t maxch) {
  std::vector<XCHAR> xname = ToLib(name);
  std::vector<XCHAR> out(kWorkLength + 1, 0);
  XINT xmax = kWorkLength;
  Guarded([&] { fpathe_(xname.data(), out.data(), &xmax); });
  return FromLib(out.data(), maxch);
}

std::string ReadTextFile(const std::string& name) {
  long fd = OpenFile(name, kReadOnly, FileKind::kText);
  std::string content;
  std::vector<XCHAR> line(kWorkLength + 1, 0);
  try {
    XINT xfd = fd, xmax = kWorkLength;
    for (;;) {
      Touch("read");
      XINT n = Guarded([&] { return getlle_(&xfd, line.data(), &xmax); });
      if (n == kEof || n <= 0) break;
      content += FromLib(line.data(), n);
    }
  } catch (...) {
    try { CloseFile(fd); } catch (const TableError&) {}
    throw;
  }
  CloseFile(fd);
  return content;
}

void WriteStderr(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

Token NextToken(const std::vector<XCHAR>& text, long& ip) {
  std::vector<XCHAR> in = text;  // IRAF's prototype is not const
  std::vector<XCHAR> out(kWorkLength + 1, 0);
  XINT xip = ip, xmax = kWorkLength;
  Token token;
  token.type = static_cast<int>(
      Guarded([&] { return ctotok_(in.data(), &xip, out.data(), &xmax); }));
  token.text = FromLib(out.data());
  ip = xip;
  return token;
}

std::string NextWord(const std::vector<XCHAR>& text, long& ip) {
  std::vector<XCHAR> in = text;
  std::vector<XCHAR> out(kWorkLength + 1, 0);
  XINT xip = ip, xmax = kWorkLength;
  XINT n = Guarded([&] { return ctowrd_(in.data(), &xip, out.data(), &xmax); });
  ip = xip;
  return n > 0 ? FromLib(out.data()) : std::string();
}

long NextWord(const std::vector<XCHAR>& text, long& ip, std::string& word,
              long maxch) {
  std::vector<XCHAR> in = text;
  XINT xmax = std::clamp<XINT>(maxch, 0, kWorkLength);
  std::vector<XCHAR> out(xmax + 1, 0);
  XINT xip = ip;
  XINT n = Guarded([&] { return ctowrd_(in.data(), &xip, out.data(), &xmax); });
  ip = xip;
  word = n > 0 ? FromLib(out.data()) : std::string();
  return n;
}

bool ReadInt(const std::vector<XCHAR>& text, long& ip, long& value) {
  std::vector<XCHAR> in = text;
  XINT xip = ip, xvalue = 0;
  XINT n = Guarded([&] { return ctoi_(in.data(), &xip, &xvalue); });
  ip = xip;
  if (n <= 0) return false;
  value = xvalue;
  return true;
}

namespace {
template <class T, class Reader>
bool ReadNumber(const std::vector<XCHAR>& text, long& ip, T& value, Reader reader) {
  std::vector<XCHAR> in = text;
  XINT xip = ip;
  T xvalue{};
  XINT n = Guarded([&] { return reader(in.data(), &xip, &xvalue); });
  ip = xip;
  if (n <= 0) return false;
  value = xvalue;
  return true;
}
}  // namespace

bool ReadDouble(const std::vector<XCHAR>& text, long& ip, double& value) {
  return ReadNumber(text, ip, value, ctod_);
}

bool ReadReal(const std::vector<XCHAR>& text, long& ip, float& value) {
  return ReadNumber(text, ip, value, ctor_);
}

bool ReadLong(const std::vector<XCHAR>& text, long& ip, long& value) {
  XINT x = 0;
  if (!ReadNumber(text, ip, x, ctol_)) return false;
  value = x;
  return true;
}

bool Pattern::Compile(const std::string& pattern) {
  std::vector<XCHAR> in = ToLib(pattern);
  compiled_.assign(kWorkLength + 1, 0);
  XINT size = kWorkLength;
  XINT n = Guarded([&] { return patmae_(in.data(), compiled_.data(), &size); });
  if (n < 0) {
    compiled_.clear();
    return false;
  }
  return true;
}

bool Pattern::Matches(const std::string& text) const {
  if (compiled_.empty()) return false;
  std::vector<XCHAR> in = ToLib(text);
  std::vector<XCHAR> pattern = compiled_;
  return Guarded([&] { return patmah_(in.data(), pattern.data()); }) > 0;
}

namespace {

template <class Argument>
std::string FormatWith(const std::string& format, Argument&& argument) {
  std::vector<XCHAR> xformat = ToLib(format);
  std::vector<XCHAR> out(kWorkLength + 1, 0);
  XINT maxch = kWorkLength;
  Guarded([&] {
    sprinf_(out.data(), &maxch, xformat.data());
    argument();
  });
  return FromLib(out.data());
}

template <class Getter>
bool ScanWith(const std::string& text, Getter&& get) {
  std::vector<XCHAR> xtext = ToLib(text);
  return Guarded([&] {
    sscan_(xtext.data());
    get();
    return nscan_();
  }) > 0;
}

}  // namespace

std::string FormatDouble(const std::string& format, double value) {
  return FormatWith(format, [&] { pargd_(&value); });
}

std::string FormatReal(const std::string& format, float value) {
  return FormatWith(format, [&] { pargr_(&value); });
}

std::string FormatInt(const std::string& format, long value) {
  XINT x = value;
  return FormatWith(format, [&] { pargi_(&x); });
}

std::string FormatBool(const std::string& format, bool value) {
  XINT x = value ? 1 : 0;
  return FormatWith(format, [&] { pargb_(&x); });
}

std::string FormatText(const std::string& format, const std::string& value) {
  std::vector<XCHAR> x = ToLib(value);
  return FormatWith(format, [&] { pargsr_(x.data()); });
}

bool ScanDouble(const std::string& text, double& value) {
  double x = value;
  bool ok = ScanWith(text, [&] { gargd_(&x); });
  if (ok) value = x;
  return ok;
}

bool ScanReal(const std::string& text, float& value) {
  float x = value;
  bool ok = ScanWith(text, [&] { gargr_(&x); });
  if (ok) value = x;
  return ok;
}

bool ScanInt(const std::string& text, long& value) {
  XINT x = value;
  bool ok = ScanWith(text, [&] { gargi_(&x); });
  if (ok) value = x;
  return ok;
}

bool ScanBool(const std::string& text, bool& value) {
  XINT x = value ? 1 : 0;
  bool ok = ScanWith(text, [&] { gargb_(&x); });
  if (ok) value = x != 0;
  return ok;
}

void SetFaultHook(FaultHook hook) { Hook() = std::move(hook); }

}  // namespace tables::iraf
