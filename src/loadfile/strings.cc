// In-place string helpers shared by the load-file reader and its callers.
#include "loadfile.h"

namespace {

// Bytes 128-255 are ordinary characters (UTF-8 names stay whole).
bool is_blank_or_control(unsigned char c) { return c <= ' ' || c == 0x7f; }

}  // namespace

char *strclean(char *s) {
  const unsigned char *from = reinterpret_cast<unsigned char *>(s);
  char *to = s;
  bool pending_blank = false;
  for (; *from != '\0'; ++from) {
    if (is_blank_or_control(*from)) {
      pending_blank = to != s;
      continue;
    }
    if (pending_blank) *to++ = ' ';
    pending_blank = false;
    *to++ = static_cast<char>(*from);
  }
  *to = '\0';
  return s;
}

char *strlcase(char *s) {
  for (char *p = s; *p != '\0'; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  }
  return s;
}

char *strucase(char *s) {
  for (char *p = s; *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
  return s;
}
