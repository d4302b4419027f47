// A table's journal (tables/storage/journal.h), the outside input an opener
// finds beside a table: the input is a table file and the journal beside
// it (journal_input.h). The journal is given the table file's identity
// (else it is only ever "of another file"), its checksums made whole
// again where the input asks, and the table is opened, which checks the
// journal and plays it back or refuses it; what opens is read.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host_seam.h"
#include "journal_input.h"
#include "journal_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartTables();
  const fuzz::JournalInput input = fuzz::JournalInput::Decode(fuzz::AsText(data, size));
  const std::string file = input.fits ? "journaled.fits" : "journaled.tab";
  // In place: the table file keeps its identity from one input to the next.
  fuzz::WriteFile(file, input.table);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const tables::host::FileIdentity identity = tables::host::IdentityOf(fd, file);
  ::close(fd);
  std::vector<std::uint8_t> journal(input.journal.begin(), input.journal.end());
  if (input.reseal) {
    tables::host::journal_layout::Reseal(journal, &identity);
  } else {
    tables::host::journal_layout::Reseal(journal, &identity, /*records=*/false);
  }
  fuzz::WriteFile(file + "-journal", std::string(journal.begin(), journal.end()));
  const std::string name = input.fits ? file + "[1]" : file;
  const brask_handle table = c_tbtopn(name.c_str(), input.writer ? BRASK_TB_READ_WRITE : BRASK_TB_READ_ONLY, 0);
  fuzz::CheckStandardStreams();
  if (c_iraferr() == 0) {
    fuzz::ReadTable(table);
    c_tbtclo(table);
  }
  clear_braskerr();
  ::unlink((file + "-journal").c_str());
  return 0;
}
