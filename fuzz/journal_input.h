// The input of the journal fuzz target (journal_fuzzer.cc), and of what
// makes its seeds (tests/make_journal_seeds.cc): a byte of choices, the
// table file's length (4 bytes, little-endian), the table file's bytes,
// then the journal's.
//   choices bit 0: the table is a FITS file (else a binary table)
//           bit 1: every checksum of the journal is made whole again (else
//                  only its header's, after it is given the table's identity)
//           bit 2: opened for writing (else for reading)
#ifndef KELM_FUZZ_JOURNAL_INPUT_H_
#define KELM_FUZZ_JOURNAL_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

struct JournalInput {
  bool fits = false, reseal = true, writer = false;
  std::string table, journal;

  std::string Encode() const {
    std::string out(1, static_cast<char>((fits ? 1 : 0) | (reseal ? 2 : 0) | (writer ? 4 : 0)));
    const auto n = static_cast<std::uint32_t>(table.size());
    for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
    return out + table + journal;
  }

  static JournalInput Decode(std::string_view in) {
    JournalInput input;
    if (in.empty()) return input;
    const auto choices = static_cast<std::uint8_t>(in[0]);
    input.fits = choices & 1;
    input.reseal = choices & 2;
    input.writer = choices & 4;
    in.remove_prefix(1);
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < 4 && i < in.size(); ++i) n |= std::uint32_t{static_cast<std::uint8_t>(in[i])} << (8 * i);
    in.remove_prefix(std::min<std::size_t>(4, in.size()));
    const std::size_t table = std::min<std::size_t>(n, in.size());
    input.table = std::string(in.substr(0, table));
    input.journal = std::string(in.substr(table));
    return input;
  }
};

}  // namespace fuzz

#endif  // KELM_FUZZ_JOURNAL_INPUT_H_
