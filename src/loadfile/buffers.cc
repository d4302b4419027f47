// Growable buffers under the text lists.
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

#include "loadfile.h"

namespace {

constexpr int kDefaultSize = 100;

int start_size(int size) { return size <= 0 ? kDefaultSize : size; }

// Grows cap by incr steps until `needed` fits; the offsets are ints, so a
// buffer past INT_MAX cannot be addressed and is refused instead of wrapping.
int grown_cap(int cap, int incr, long long needed) {
  if (needed > INT_MAX) throw std::length_error("loadfile buffer too large");
  long long c = cap;
  const long long step = incr > 0 ? incr : kDefaultSize;
  while (c < needed) c += step;
  return c > INT_MAX ? INT_MAX : static_cast<int>(c);
}

}  // namespace

void init_char_buf(CharBuf *buf, int size) {
  size = start_size(size);
  buf->data.assign(static_cast<std::size_t>(size), '\0');
  buf->len = 0;
  buf->cap = size;
  buf->incr = size;
  buf->last = -1;
}

void init_int_buf(IntBuf *buf, int size) {
  size = start_size(size);
  buf->items.assign(static_cast<std::size_t>(size), 0);
  buf->count = 0;
  buf->cap = size;
  buf->incr = size;
}

namespace {

// Writes s and its 0 at `at` (at most len), growing the buffer as needed.
void write_at(CharBuf *buf, int at, const char *s) {
  // s may live inside buf->data, which the growth below can move: take a
  // copy before touching the buffer.
  const std::string copy(s);
  const long long needed = static_cast<long long>(at) + copy.size() + 1;
  if (needed > buf->cap) {
    buf->cap = grown_cap(buf->cap, buf->incr, needed);
    buf->data.resize(static_cast<std::size_t>(buf->cap));
  }
  std::memcpy(buf->data.data() + at, copy.c_str(), copy.size() + 1);
  buf->len = static_cast<int>(needed);
}

}  // namespace

int put_char_buf(CharBuf *buf, const char *s) {
  const int offset = buf->len;
  write_at(buf, offset, s);
  buf->last = offset;
  return offset;
}

int cat_char_buf(CharBuf *buf, const char *s) {
  if (buf->last < 0) return -1;
  // The last string's 0 is the buffer's last byte.
  write_at(buf, buf->len - 1, s);
  return buf->last;
}

int put_int_buf(IntBuf *buf, int v) {
  if (buf->count >= buf->cap) {
    buf->cap = grown_cap(buf->cap, buf->incr, static_cast<long long>(buf->count) + 1);
    buf->items.resize(static_cast<std::size_t>(buf->cap));
  }
  buf->items[static_cast<std::size_t>(buf->count)] = v;
  return buf->count++;
}

int top_char_buf(const CharBuf *buf, int offset) {
  return offset >= 0 && offset == buf->last ? offset : -1;
}
