/*
 * Keeps a registry of open handles in three function-local static containers: a map from image
 * handle to the mode, name and BITPIX it was opened with, and one set for each list kind. Adding a
 * handle again replaces its record, and removing an unknown handle does nothing.
 */
#include "open_handles.h"

#include <unordered_map>
#include <unordered_set>

namespace brask::handles {
namespace {

std::unordered_map<brask_handle, OpenImage> &images() {
  static std::unordered_map<brask_handle, OpenImage> open;
  return open;
}

std::unordered_set<brask_handle> &lists(List kind) {
  static std::unordered_set<brask_handle> keyword_lists, template_lists;
  return kind == List::kKeywords ? keyword_lists : template_lists;
}

}  // namespace

void add_image(brask_handle image, int mode, const std::string &name, int fits_bitpix) {
  images()[image] = OpenImage{mode, name, fits_bitpix};
}

void remove_image(brask_handle image) { images().erase(image); }

// The pointer stays valid until that handle is removed, because a rehash in unordered_map does not
// move its elements.
const OpenImage *find_image(brask_handle image) {
  const auto it = images().find(image);
  return it == images().end() ? nullptr : &it->second;
}

void add_list(List kind, brask_handle list) { lists(kind).insert(list); }
void remove_list(List kind, brask_handle list) { lists(kind).erase(list); }
bool is_open_list(List kind, brask_handle list) { return lists(kind).contains(list); }

}  // namespace brask::handles
