#include "text_store_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace tables::text {
namespace {

#ifndef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = 23;  // the host's number, where the headers lack it
#else
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#endif

std::size_t RoundedUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

std::size_t PageBytes() {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

// The address sanitizer checks the bounds of arrays from the heap only:
// in a build with it, every array comes from the heap.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapsArrays = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMapsArrays = false;
#else
constexpr bool kMapsArrays = true;
#endif
#else
constexpr bool kMapsArrays = true;
#endif

bool FromHeap(std::size_t bytes) { return !kMapsArrays || bytes < kMappedArrayBytes; }

}  // namespace

void* AllocateStoreBytes(std::size_t bytes) {
  if (FromHeap(bytes)) return ::operator new(bytes);
  if (bytes >= kLargePageBytes) {
    // The large pages the array fills whole; its last part, less than
    // one, stays on small pages, so that no page holds bytes for nothing.
    void* p = std::aligned_alloc(kLargePageBytes, RoundedUp(bytes, PageBytes()));
    if (p == nullptr) throw std::bad_alloc();
    // Advice only: refused, the array is on small pages.
    (void)madvise(p, bytes / kLargePageBytes * kLargePageBytes, MADV_HUGEPAGE);
    return p;
  }
  const std::size_t rounded = RoundedUp(bytes, PageBytes());
  void* p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  // Advice only: refused (an older host), the pages are mapped as written.
  (void)madvise(p, rounded, kPopulateWrite);
  return p;
}

void ReleaseStoreBytes(void* p, std::size_t bytes) noexcept {
  if (FromHeap(bytes)) {
    ::operator delete(p);
  } else if (bytes >= kLargePageBytes) {
    std::free(p);
  } else {
    munmap(p, RoundedUp(bytes, PageBytes()));
  }
}

}  // namespace tables::text
