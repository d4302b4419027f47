// An allocator for a text table's value arrays that asks the host for
// large pages where an array is large. A table read from a file of tens of
// megabytes fills arrays of as many bytes in one pass; on small pages the
// host stops the reader at every 4 KiB of them to map a page, which can
// cost as much as reading the values (measured: a third of a full read of
// a million rows of four doubles on a virtual machine). Large pages map
// 2 MiB at a time. The host is only asked: where it gives no large pages
// (they are turned off, or none is free), the array is on small pages as
// any other.
//
// The bytes resident grow by at most one large page an array, which
// besides arrays of this size is little.
#ifndef KELM_TABLES_TEXT_TEXT_LARGE_PAGES_H_
#define KELM_TABLES_TEXT_TEXT_LARGE_PAGES_H_

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace tables::text {

// Arrays of at least this many bytes go on large pages.
constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;

template <class T>
struct LargePageAllocator {
  using value_type = T;

  LargePageAllocator() = default;
  template <class U>
  LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T) - kLargePageBytes) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargePageBytes) return static_cast<T*>(::operator new(bytes));
    const std::size_t rounded = (bytes + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
    void* p = std::aligned_alloc(kLargePageBytes, rounded);
    if (p == nullptr) throw std::bad_alloc();
    // Advice only: an error leaves the array on small pages.
    (void)madvise(p, rounded, MADV_HUGEPAGE);
    return static_cast<T*>(p);
  }

  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) < kLargePageBytes) {
      ::operator delete(p);
    } else {
      std::free(p);
    }
  }

  template <class U>
  bool operator==(const LargePageAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace tables::text

#endif  // KELM_TABLES_TEXT_TEXT_LARGE_PAGES_H_
