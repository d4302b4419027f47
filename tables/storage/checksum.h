// A 64-bit checksum of bytes, for what the table library keeps on the host
// and must know again unchanged (a journal's header, records and the bytes
// a writer wrote): any change of a byte, and any byte moved, changes it
// with all but negligible odds. Not a defence against someone who crafts
// bytes on purpose.
#ifndef KELM_TABLES_STORAGE_CHECKSUM_H_
#define KELM_TABLES_STORAGE_CHECKSUM_H_

#include <cstddef>
#include <cstdint>

namespace tables::host {

// The checksum of n bytes; a different seed gives an unrelated checksum
// (a journal seeds its records with its flush point's own number).
std::uint64_t Checksum(const void* bytes, std::size_t n, std::uint64_t seed = 0);

}  // namespace tables::host

#endif  // KELM_TABLES_STORAGE_CHECKSUM_H_
