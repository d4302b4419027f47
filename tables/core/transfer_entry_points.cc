// The entry points of the column, row and array transfers: IRAF's arrays
// in, the library's values through transfer.h, failures posted.
//
// IRAF's ints and booleans are 64-bit: they pass through a library array of
// int32 or bool; doubles, reals and shorts are used in place. A failed get
// hands back what it delivered, and slots it never reached keep what they
// held: a column get hands back the values that arrived, row and array gets
// load every slot first and hand them all back. Rows that do not exist are
// refused before the buffer is touched. Column gets and puts go through the
// buffers a window of rows at a time.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "descriptor.h"
#include "element_access.h"
#include "entry_guard.h"
#include "iraf_adapter.h"
#include "tables.h"
#include "transfer.h"

namespace tables {
namespace {

// The caller's type for each of the library's value types; text comes as
// slots of maxch + 1 characters.
template <class T> struct ArgumentOf { using type = T; };
template <> struct ArgumentOf<std::int32_t> { using type = long; };
template <> struct ArgumentOf<bool> { using type = long; };
template <> struct ArgumentOf<std::string> { using type = short; };
template <class T> using Argument = typename ArgumentOf<T>::type;

int CountOf(long count) {
  return static_cast<int>(std::clamp<long>(count, 0, std::numeric_limits<int>::max()));
}

// Column gets move through the caller's buffers a window of this many rows
// at a time, so that the working values stay few (texts fewer: each keeps
// its room).
template <class T>
constexpr long kWindowRows = std::is_same_v<T, std::string> ? 4096 : 65536;

// Working values for up to `capacity` slots: a pool kept from call to call
// when they fit a window (transfers then allocate nothing, and strings keep
// their room), else their own. Each Owner has its own pool; none is used by
// two transfers at once (the library is not entered again while it runs).
template <class T, class Owner>
class WorkingSlots {
 public:
  explicit WorkingSlots(long capacity) {
    if (capacity == 0) return;
    if (capacity <= kWindowRows<T>) {
      static T* pool = new T[kWindowRows<T>];  // lives as long as the process
      data_ = pool;
    } else {
      own_ = std::make_unique<T[]>(static_cast<std::size_t>(capacity));
      data_ = own_.get();
    }
  }
  T* data() const { return data_; }
  T& operator[](long i) const { return data_[i]; }

 private:
  std::unique_ptr<T[]> own_;
  T* data_ = nullptr;
};

// Texts may also come and go as the host's own strings (8-bit, ended by 0),
// one pointer per slot.
using HostText = const char*;
using HostTextRoom = char*;

// The caller's buffer as the library's values, one window of its slots at a
// time.
template <class T, class A = Argument<T>>
class CallerValues {
  static constexpr bool kInPlace = std::is_same_v<T, A>;
  static constexpr bool kHostTexts =
      std::is_same_v<A, HostText> || std::is_same_v<A, HostTextRoom>;

 public:
  // `capacity`: the most slots a window holds.
  CallerValues(const A* caller, long capacity, long maxch)
      : caller_(const_cast<A*>(caller)), maxch_(std::max(maxch, 0L)),
        own_(kInPlace ? 0 : std::max(capacity, 0L)) {}
  // Slots first to first + n - 1 become the window, their values unread.
  void Window(long first, long n) {
    first_ = first;
    n_ = std::max(n, 0L);
  }
  // The same, with the values of the slots loaded: those of puts, and those
  // of gets that hand back every slot even when they fail.
  void Load(long first, long n) {
    Window(first, n);
    if constexpr (!kInPlace) {
      for (long i = 0; i < n_; ++i) LoadSlot(i, own_[i]);
    }
  }
  // The text of slot `i` (of the whole buffer) as the caller holds it,
  // looked at where it lies: only host texts, which need no conversion.
  std::string_view HostTextAt(long i) const
    requires kHostTexts
  {
    const char* text = caller_[i] != nullptr ? caller_[i] : "";
    return {text, strnlen(text, static_cast<std::size_t>(maxch_))};
  }
  static constexpr bool host_texts() { return kHostTexts; }
  std::span<T> span() {
    if constexpr (kInPlace) {
      return {caller_ + first_, static_cast<std::size_t>(n_)};
    } else {
      return {own_.data(), static_cast<std::size_t>(n_)};
    }
  }
  // Hands the window's first `count` values back into the caller's buffer.
  void Store(long count) {
    if constexpr (!kInPlace) {
      for (long i = 0; i < std::min(count, n_); ++i) StoreSlot(i, own_[i]);
    }
  }
  void Store() { Store(n_); }

 private:
  A* Slot(long i) const {
    if constexpr (std::is_same_v<T, std::string> && !kHostTexts) {
      return caller_ + (first_ + i) * (maxch_ + 1);
    } else {
      return caller_ + first_ + i;
    }
  }
  void LoadSlot(long i, T& value) const {
    if constexpr (kHostTexts) {
      const char* text = *Slot(i) != nullptr ? *Slot(i) : "";
      value.assign(text, strnlen(text, static_cast<std::size_t>(maxch_)));
    } else if constexpr (std::is_same_v<T, std::string>) {
      iraf::AssignFromSlot(Slot(i), static_cast<std::size_t>(maxch_), value);
    } else if constexpr (std::is_same_v<T, bool>) {
      value = *Slot(i) != 0;
    } else {
      value = IntArgument(*Slot(i));
    }
  }
  void StoreSlot(long i, const T& value) {
    if constexpr (kHostTexts) {
      // At most maxch characters and the 0; a missing string takes none.
      if (char* out = *Slot(i)) {
        const std::size_t n = std::min(value.size(), static_cast<std::size_t>(maxch_));
        std::memcpy(out, value.data(), n);
        out[n] = '\0';
      }
    } else if constexpr (std::is_same_v<T, std::string>) {
      iraf::CopyToLib(value, Slot(i), maxch_);
    } else if constexpr (std::is_same_v<T, bool>) {
      *Slot(i) = value ? 1 : 0;
    } else {
      *Slot(i) = value;
    }
  }

  A* caller_;
  long maxch_;
  long first_ = 0;
  long n_ = 0;
  WorkingSlots<T, CallerValues> own_;
};

// The caller's null flags, one window of them at a time.
class CallerNulls {
 public:
  CallerNulls(long* caller, long capacity) : caller_(caller), own_(std::max(capacity, 0L)) {}
  void Window(long first, long n) {
    first_ = first;
    n_ = std::max(n, 0L);
  }
  void Load(long first, long n) {
    Window(first, n);
    for (long i = 0; i < n_; ++i) own_[i] = caller_[first_ + i] != 0;
  }
  std::span<bool> span() { return {own_.data(), static_cast<std::size_t>(n_)}; }
  void Store(long count) {
    for (long i = 0; i < std::min(count, n_); ++i) caller_[first_ + i] = own_[i] ? 1 : 0;
  }
  void Store() { Store(n_); }

 private:
  long* caller_;
  WorkingSlots<bool, CallerNulls> own_;
  long first_ = 0;
  long n_ = 0;
};

// Runs a get and hands its buffers back to the caller whether it completes
// or fails, so that what a failed get did deliver is not lost.
template <class Get, class... Buffers>
auto StoringBack(Get&& get, Buffers&... buffers) {
  using Result = decltype(get());
  auto store = [&] { (buffers.Store(), ...); };
  if constexpr (std::is_void_v<Result>) {
    try {
      get();
    } catch (...) {
      store();
      throw;
    }
    store();
  } else {
    Result result{};
    try {
      result = get();
    } catch (...) {
      store();
      throw;
    }
    store();
    return result;
  }
}

template <class T, class A = Argument<T>>
void ColumnGet(long tp, long cp, A* buffer, long* nulls, long maxch, long first, long last) {
  PostingErrors([&] {
    Table& table = TableOf(tp);
    Column& column = ColumnOf(cp);
    // Rows that do not exist fail before the caller's buffer is touched.
    RowForReading(table, NumberArgument(first));
    RowForReading(table, NumberArgument(last));
    const long n = std::clamp<long>(last - first + 1, 0, std::numeric_limits<int>::max());
    const long window = kWindowRows<T>;
    CallerValues<T, A> values(buffer, std::min(n, window), maxch);
    CallerNulls flags(nulls, std::min(n, window));
    for (long done = 0; done < n; done += window) {
      const long count = std::min(window, n - done);
      values.Window(done, count);
      flags.Window(done, count);
      ColumnProgress progress;
      try {
        GetColumnValues<T>(table, column, NumberArgument(first + done),
                           NumberArgument(first + done + count - 1), values.span(), flags.span(),
                           maxch, &progress);
      } catch (...) {
        // What arrived is handed back; slots never reached keep what they
        // held.
        values.Store(progress.delivered);
        flags.Store(progress.delivered);
        throw;
      }
      values.Store();
      flags.Store();
    }
  });
}

template <class T, class A = Argument<T>>
void ColumnPut(long tp, long cp, const A* buffer, long maxch, long first, long last) {
  PostingChange(tp, [&](Table& table) {
    Column& column = ColumnOf(cp);
    const long n = std::clamp<long>(last - first + 1, 0, std::numeric_limits<int>::max());
    const long window = kWindowRows<T>;
    CallerValues<T, A> values(buffer, std::min(n, window), maxch);
    long loaded = -1;  // the window whose values are loaded
    auto load = [&](long done) {
      if (done == loaded) return;
      values.Load(done, std::min(window, n - done));
      loaded = done;
    };
    auto put = [&](long done, bool checked) {
      const long count = std::min(window, n - done);
      load(done);
      const int from = NumberArgument(first + done), to = NumberArgument(first + done + count - 1);
      if (checked) {
        PutCheckedColumnValues<T>(table, column, from, to, values.span());
      } else {
        PutColumnValues<T>(table, column, from, to, values.span());
      }
    };
    // The last window first, so that the table grows to the last row at
    // once, as one put of every row grows it; then the others in order.
    const long last_window = n == 0 ? 0 : (n - 1) / window * window;
    // Every value is one the table can hold before any window is written
    // (only some formats refuse values; the last window's put looks at
    // its own first). Host texts are looked at where they lie: a copy of
    // each, only to look at it, would cost as much again as the put.
    if (last_window > 0 && PutMayRefuseValues(table)) {
      constexpr bool kTexts = std::is_same_v<T, std::string>;
      if constexpr (CallerValues<T, A>::host_texts()) {
        for (long i = 0; i < last_window; ++i) {
          CheckPutText(table, column, NumberArgument(first + i), values.HostTextAt(i));
        }
      }
      if ((kTexts && !CallerValues<T, A>::host_texts()) || PutMayStoreAsNull(table, column)) {
        for (long done = 0; done < last_window; done += window) {
          load(done);
          CheckPutValues<T>(table, column, NumberArgument(first + done),
                            std::span<const T>(values.span()));
        }
      }
    }
    put(last_window, false);
    for (long done = 0; done < last_window; done += window) put(done, true);
  });
}

template <class T>
void RowGet(long tp, const long* cps, Argument<T>* buffer, long* nulls, long maxch, long ncols,
            long row) {
  PostingErrors([&] {
    Table& table = TableOf(tp);
    // Row gets come one per row: the list is kept from call to call.
    static auto* columns = new std::vector<Column*>;
    ColumnsOf(cps, std::max(ncols, 0L), *columns);
    RowForReading(table, NumberArgument(row));
    CallerValues<T> values(buffer, ncols, maxch);
    CallerNulls flags(nulls, ncols);
    values.Load(0, ncols);
    flags.Load(0, ncols);
    StoringBack(
        [&] {
          GetRowValues<T>(table, *columns, NumberArgument(row), values.span(), flags.span(), maxch);
        },
        values, flags);
  });
}

template <class T>
void RowPut(long tp, const long* cps, const Argument<T>* buffer, long maxch, long ncols, long row) {
  PostingChange(tp, [&](Table& table) {
    const std::vector<Column*> columns = ColumnsOf(cps, std::max(ncols, 0L));
    CallerValues<T> values(buffer, ncols, maxch);
    values.Load(0, ncols);
    PutRowValues<T>(table, columns, NumberArgument(row), values.span());
  });
}

template <class T>
long ArrayGet(long tp, long cp, long row, Argument<T>* buffer, long maxch, long first, long count) {
  return PostingErrors(0L, [&] {
    Table& table = TableOf(tp);
    Column& column = ColumnOf(cp);
    CallerValues<T> values(buffer, CountOf(count), maxch);
    values.Load(0, CountOf(count));
    const int n = StoringBack(
        [&] {
          return GetArrayValues<T>(table, column, NumberArgument(row), NumberArgument(first),
                                   values.span(), maxch);
        },
        values);
    return static_cast<long>(n);
  });
}

template <class T>
void ArrayPut(long tp, long cp, long row, const Argument<T>* buffer, long maxch, long first,
              long count) {
  PostingChange(tp, [&](Table& table) {
    Column& column = ColumnOf(cp);
    CallerValues<T> values(buffer, CountOf(count), maxch);
    values.Load(0, CountOf(count));
    PutArrayValues<T>(table, column, NumberArgument(row), NumberArgument(first), values.span());
  });
}

}  // namespace
}  // namespace tables

using tables::ArrayGet;
using tables::ArrayPut;
using tables::ColumnGet;
using tables::ColumnPut;
using tables::RowGet;
using tables::RowPut;
using I = std::int32_t;
using S = std::int16_t;
using Text = std::string;

extern "C" {

void tbcgtd_(const long* tp, const long* cp, double* b, long* n, const long* f, const long* l) {
  ColumnGet<double>(*tp, *cp, b, n, 0, *f, *l);
}
void tbcgtr_(const long* tp, const long* cp, float* b, long* n, const long* f, const long* l) {
  ColumnGet<float>(*tp, *cp, b, n, 0, *f, *l);
}
void tbcgti_(const long* tp, const long* cp, long* b, long* n, const long* f, const long* l) {
  ColumnGet<I>(*tp, *cp, b, n, 0, *f, *l);
}
void tbcgts_(const long* tp, const long* cp, short* b, long* n, const long* f, const long* l) {
  ColumnGet<S>(*tp, *cp, b, n, 0, *f, *l);
}
void tbcgtb_(const long* tp, const long* cp, long* b, long* n, const long* f, const long* l) {
  ColumnGet<bool>(*tp, *cp, b, n, 0, *f, *l);
}
void tbcgtt_(const long* tp, const long* cp, short* b, long* n, const long* maxch, const long* f,
             const long* l) {
  ColumnGet<Text>(*tp, *cp, b, n, *maxch, *f, *l);
}

void tbcgth_(const long* tp, const long* cp, char* const* b, long* n, const long* maxch,
             const long* f, const long* l) {
  ColumnGet<Text, tables::HostTextRoom>(*tp, *cp, const_cast<char**>(b), n, *maxch, *f, *l);
}

void tbcptd_(const long* tp, const long* cp, const double* b, const long* f, const long* l) {
  ColumnPut<double>(*tp, *cp, b, 0, *f, *l);
}
void tbcptr_(const long* tp, const long* cp, const float* b, const long* f, const long* l) {
  ColumnPut<float>(*tp, *cp, b, 0, *f, *l);
}
void tbcpti_(const long* tp, const long* cp, const long* b, const long* f, const long* l) {
  ColumnPut<I>(*tp, *cp, b, 0, *f, *l);
}
void tbcpts_(const long* tp, const long* cp, const short* b, const long* f, const long* l) {
  ColumnPut<S>(*tp, *cp, b, 0, *f, *l);
}
void tbcptb_(const long* tp, const long* cp, const long* b, const long* f, const long* l) {
  ColumnPut<bool>(*tp, *cp, b, 0, *f, *l);
}
void tbcptt_(const long* tp, const long* cp, const short* b, const long* maxch, const long* f,
             const long* l) {
  ColumnPut<Text>(*tp, *cp, b, *maxch, *f, *l);
}
void tbcpth_(const long* tp, const long* cp, const char* const* b, const long* maxch,
             const long* f, const long* l) {
  ColumnPut<Text, tables::HostText>(*tp, *cp, b, *maxch, *f, *l);
}

void tbrgtd_(const long* tp, const long* cps, double* b, long* n, const long* nc, const long* r) {
  RowGet<double>(*tp, cps, b, n, 0, *nc, *r);
}
void tbrgtr_(const long* tp, const long* cps, float* b, long* n, const long* nc, const long* r) {
  RowGet<float>(*tp, cps, b, n, 0, *nc, *r);
}
void tbrgti_(const long* tp, const long* cps, long* b, long* n, const long* nc, const long* r) {
  RowGet<I>(*tp, cps, b, n, 0, *nc, *r);
}
void tbrgts_(const long* tp, const long* cps, short* b, long* n, const long* nc, const long* r) {
  RowGet<S>(*tp, cps, b, n, 0, *nc, *r);
}
void tbrgtb_(const long* tp, const long* cps, long* b, long* n, const long* nc, const long* r) {
  RowGet<bool>(*tp, cps, b, n, 0, *nc, *r);
}
void tbrgtt_(const long* tp, const long* cps, short* b, long* n, const long* maxch, const long* nc,
             const long* r) {
  RowGet<Text>(*tp, cps, b, n, *maxch, *nc, *r);
}

void tbrptd_(const long* tp, const long* cps, const double* b, const long* nc, const long* r) {
  RowPut<double>(*tp, cps, b, 0, *nc, *r);
}
void tbrptr_(const long* tp, const long* cps, const float* b, const long* nc, const long* r) {
  RowPut<float>(*tp, cps, b, 0, *nc, *r);
}
void tbrpti_(const long* tp, const long* cps, const long* b, const long* nc, const long* r) {
  RowPut<I>(*tp, cps, b, 0, *nc, *r);
}
void tbrpts_(const long* tp, const long* cps, const short* b, const long* nc, const long* r) {
  RowPut<S>(*tp, cps, b, 0, *nc, *r);
}
void tbrptb_(const long* tp, const long* cps, const long* b, const long* nc, const long* r) {
  RowPut<bool>(*tp, cps, b, 0, *nc, *r);
}
void tbrptt_(const long* tp, const long* cps, const short* b, const long* maxch, const long* nc,
             const long* r) {
  RowPut<Text>(*tp, cps, b, *maxch, *nc, *r);
}

long tbagtd_(const long* tp, const long* cp, const long* r, double* b, const long* f,
             const long* n) {
  return ArrayGet<double>(*tp, *cp, *r, b, 0, *f, *n);
}
long tbagtr_(const long* tp, const long* cp, const long* r, float* b, const long* f,
             const long* n) {
  return ArrayGet<float>(*tp, *cp, *r, b, 0, *f, *n);
}
long tbagti_(const long* tp, const long* cp, const long* r, long* b, const long* f, const long* n) {
  return ArrayGet<I>(*tp, *cp, *r, b, 0, *f, *n);
}
long tbagts_(const long* tp, const long* cp, const long* r, short* b, const long* f,
             const long* n) {
  return ArrayGet<S>(*tp, *cp, *r, b, 0, *f, *n);
}
long tbagtb_(const long* tp, const long* cp, const long* r, long* b, const long* f, const long* n) {
  return ArrayGet<bool>(*tp, *cp, *r, b, 0, *f, *n);
}
long tbagtt_(const long* tp, const long* cp, const long* r, short* b, const long* maxch,
             const long* f, const long* n) {
  return ArrayGet<Text>(*tp, *cp, *r, b, *maxch, *f, *n);
}

void tbaptd_(const long* tp, const long* cp, const long* r, const double* b, const long* f,
             const long* n) {
  ArrayPut<double>(*tp, *cp, *r, b, 0, *f, *n);
}
void tbaptr_(const long* tp, const long* cp, const long* r, const float* b, const long* f,
             const long* n) {
  ArrayPut<float>(*tp, *cp, *r, b, 0, *f, *n);
}
void tbapti_(const long* tp, const long* cp, const long* r, const long* b, const long* f,
             const long* n) {
  ArrayPut<I>(*tp, *cp, *r, b, 0, *f, *n);
}
void tbapts_(const long* tp, const long* cp, const long* r, const short* b, const long* f,
             const long* n) {
  ArrayPut<S>(*tp, *cp, *r, b, 0, *f, *n);
}
void tbaptb_(const long* tp, const long* cp, const long* r, const long* b, const long* f,
             const long* n) {
  ArrayPut<bool>(*tp, *cp, *r, b, 0, *f, *n);
}
void tbaptt_(const long* tp, const long* cp, const long* r, const short* b, const long* maxch,
             const long* f, const long* n) {
  ArrayPut<Text>(*tp, *cp, *r, b, *maxch, *f, *n);
}

}  // extern "C"
