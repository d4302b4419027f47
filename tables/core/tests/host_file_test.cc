// A file that holds its writes: copies into it straight from another file,
// and writes that fail before they reach every page they hold.
#include "host_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "file_transaction.h"
#include "scratch_directory.h"
#include "table_error.h"

namespace tables::host {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Three pages and a bit, so that a copy crosses page edges.
constexpr std::size_t kLength = 3 * HeldPages::kPageBytes + 100;

Bytes Pattern(std::uint8_t seed) {
  Bytes bytes(kLength);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed + i % 251);
  return bytes;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadAll(File& file) {
  Bytes bytes(static_cast<std::size_t>(file.size()));
  EXPECT_EQ(file.Read(0, bytes.data(), bytes.size()), bytes.size());
  return bytes;
}

class HeldWrites : public ::testing::Test {
 protected:
  HeldWrites() {
    WriteFile(dir_.Path("from"), Pattern(1));
    WriteFile(dir_.Path("to"), Pattern(100));
    from_ = File::Open(dir_.Path("from"), "from", false);
    to_ = File::Open(dir_.Path("to"), "to", true);
    to_->HoldWrites();
  }
  ~HeldWrites() override { SetFaultHook({}); }

  testing::ScratchDirectory dir_{"held-writes"};
  std::shared_ptr<File> from_, to_;
};

TEST_F(HeldWrites, CopiesAcrossPagesAsReadAndWriteWouldAndOnlyInsideATransaction) {
  EXPECT_FALSE(to_->WriteFrom(*from_, 0, 0, 16)) << "outside a transaction";
  // From an odd place to another, past the target's end.
  const off_t from = 7, to = 50;
  const std::size_t n = kLength - 7;
  const Bytes source = Pattern(1);
  Bytes expected = Pattern(100);
  expected.resize(to + n);
  std::copy(source.begin() + from, source.end(), expected.begin() + to);
  {
    FileTransaction transaction;
    ASSERT_TRUE(to_->WriteFrom(*from_, from, to, n));
    transaction.Commit();
  }
  EXPECT_EQ(ReadAll(*to_), expected);
  to_->Flush();
  std::ifstream in(dir_.Path("to"), std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), expected);
}

// A read that fails part-way, before or after pages of the target were
// filled: the call's transaction puts every byte and the size back, and no
// page the copy did not reach is left held unfilled.
TEST_F(HeldWrites, AReadFailingPartWayLeavesTheTargetAsItWas) {
  {
    // Pages the target held and changed before, kept in memory.
    FileTransaction transaction;
    const Bytes earlier(10, 0xEE);
    to_->Write(HeldPages::kPageBytes - 5, earlier.data(), earlier.size());
    transaction.Commit();
  }
  const Bytes before = ReadAll(*to_);
  for (int failing = 1; failing <= 4; ++failing) {
    SCOPED_TRACE(failing);
    int reads = 0;
    SetFaultHook([&](std::string_view operation) {
      if (operation == "read" && ++reads == failing) throw TableError(kErrBadArgument, "injected read");
    });
    {
      FileTransaction transaction;
      EXPECT_THROW(to_->WriteFrom(*from_, 0, 30, kLength), TableError);
    }
    SetFaultHook({});
    EXPECT_EQ(ReadAll(*to_), before);
  }
  to_->Flush();
  std::ifstream in(dir_.Path("to"), std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), before);
}

// A page a write covers whole is held without being read; when a later
// page of the same write cannot be read from the host, the write fails and
// the unread page is not left standing in for the host's bytes.
TEST_F(HeldWrites, AWriteWhosePageCannotBeReadLeavesNoUnreadPageHeld) {
  const Bytes before = ReadAll(*to_);
  {
    // Another page changed and held, so that reads go through what is held.
    FileTransaction transaction;
    const std::uint8_t byte = 0xEE;
    to_->Write(3 * HeldPages::kPageBytes + 1, &byte, 1);
    transaction.Commit();
  }
  // The host's file ends in the middle of page 2 now, short of the size the
  // file knows: reading that page for the write below fails.
  ASSERT_EQ(::truncate(dir_.Path("to").c_str(), 2 * HeldPages::kPageBytes + 5), 0);
  const Bytes ones(2 * HeldPages::kPageBytes + 10, 1);
  {
    FileTransaction transaction;
    EXPECT_THROW(to_->Write(0, ones.data(), ones.size()), TableError);
  }
  Bytes start(2 * HeldPages::kPageBytes);
  ASSERT_EQ(to_->Read(0, start.data(), start.size()), start.size());
  EXPECT_TRUE(std::equal(start.begin(), start.end(), before.begin()));
}

}  // namespace
}  // namespace tables::host
