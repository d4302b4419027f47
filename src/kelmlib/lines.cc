// Logical lines of the tool's text files: comments and blank lines skipped,
// a trailing backslash continuing a line on the next.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "kelmlib.h"

namespace {

// Physical lines are read into this many bytes, the 0 included.
constexpr std::size_t kPhysicalLineBuffer = 512;

}  // namespace

int rdlines(std::FILE *file, std::string &out, std::size_t n, LineSource *source) {
  out.clear();
  bool pending = false;
  std::array<char, kPhysicalLineBuffer> line{};
  while (std::fgets(line.data(), static_cast<int>(line.size()), file) !=
         nullptr) {
    if (source != nullptr) ++source->last;
    std::size_t len = std::strlen(line.data());
    if (len > 0 && line[len - 1] == '\n') {
      line[--len] = '\0';
    } else if (len == line.size() - 1) {
      if (source == nullptr) kelm_error(21, "%.40s ...", line.data());
      kelm_error(21, "%s, line %d: longer than %zu characters (%.40s ...)",
                 source->path.c_str(), source->last, kPhysicalLineBuffer - 2, line.data());
    }
    const std::size_t first = first_char(line.data());
    if (line[first] == '\0' || line[first] == '#') {
      if (pending) break;
      continue;
    }
    if (source != nullptr && !pending) source->first = source->last;
    const bool continued = is_continued(line.data()) != 0;
    safecat(out, pending ? line.data() + first : line.data(), n);
    if (!continued) break;
    pending = true;
  }
  return out.empty() ? -1 : 0;
}
