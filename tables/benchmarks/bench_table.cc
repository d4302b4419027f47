/*
 * Fills each column of the benchmark table from its row number, one row at a time, and gives a
 * place-weighted checksum of a text so that names can be compared as numbers.
 */
#include "bench_table.h"

#include <cstdio>
#include <cstring>

namespace speed {

TableValues::TableValues(long n)
    : rows(n),
      counts(n),
      counts64(n),
      ratio(n),
      flux(n),
      name_bytes(static_cast<std::size_t>(n) * (kNameWidth + 1)),
      names(n),
      flags(n),
      flags64(n) {
  for (long i = 0; i < n; ++i) {
    const long row = i + 1;
    counts[i] = static_cast<std::int32_t>(row);
    counts64[i] = row;
    // Row 1500, for example, gives (500 + 0.5) / 1000 = 0.5005.
    ratio[i] = (static_cast<float>(row % 1000) + 0.5f) / 1000.0f;
    flux[i] = static_cast<double>(row % 1000) / 2.0;
    // Each name has a fixed slot of kNameWidth + 1 bytes in name_bytes; 16 characters are copied
    // and the 17th byte ends the text.
    names[i] = name_bytes.data() + i * (kNameWidth + 1);
    char text[32];
    std::snprintf(text, sizeof text, "row-%012ld", row);  // 16 characters below 10^12 rows
    std::memcpy(names[i], text, kNameWidth);
    names[i][kNameWidth] = 0;
    flags[i] = static_cast<short>(row % 30000);
    flags64[i] = flags[i];
  }
}

double TextCheck(const char* text) {
  double sum = 0;
  // For "ab" the sum is 1 * 97 + 2 * 98 = 293.
  for (int i = 0; text[i] != 0; ++i) sum += (i + 1) * static_cast<unsigned char>(text[i]);
  return sum;
}

}  // namespace speed
