// An allocator for a text table's value arrays that maps the pages of a
// large array cheaply. A table read from a file of megabytes fills arrays
// of as many bytes in one pass; mapped 4 KiB at a time as they are first
// written, each page stops the reader for the host to map it, which can
// cost as much as reading the values (measured on a virtual machine: a
// third of a full read of a million rows of four doubles). So:
//   - an array of 2 MiB or more asks for large pages, which the host maps
//     2 MiB at a time (and cheaper to reach afterwards);
//   - an array of 256 KiB up to 2 MiB is mapped whole at once, all its
//     pages in one call (every cell of a new array is written at once
//     anyway, undefined);
//   - a smaller one comes from the heap as any other.
// The host is only asked: where it gives no large pages, or maps no pages
// ahead, the array is mapped as any other, page by page.
//
// No page holds bytes the array does not: an array's last part of less
// than a large page stays on small pages. In a build with the address
// sanitizer every array comes from the heap, where its bounds are checked.
#ifndef KELM_TABLES_TEXT_TEXT_STORE_PAGES_H_
#define KELM_TABLES_TEXT_TEXT_STORE_PAGES_H_

#include <cstddef>
#include <new>

namespace tables::text {

// Arrays of at least this many bytes are mapped whole; of at least
// kLargePageBytes on large pages.
constexpr std::size_t kMappedArrayBytes = std::size_t{256} << 10;
constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;

// The untyped work: `bytes` of storage, and its release given the same size.
void* AllocateStoreBytes(std::size_t bytes);
void ReleaseStoreBytes(void* p, std::size_t bytes) noexcept;

template <class T>
struct StorePageAllocator {
  using value_type = T;

  StorePageAllocator() = default;
  template <class U>
  StorePageAllocator(const StorePageAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / 2 / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocateStoreBytes(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { ReleaseStoreBytes(p, n * sizeof(T)); }

  template <class U>
  bool operator==(const StorePageAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace tables::text

#endif  // KELM_TABLES_TEXT_TEXT_STORE_PAGES_H_
