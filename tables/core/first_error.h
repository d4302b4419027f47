// Runs each of several steps even when an earlier one failed, keeping the
// first error to be raised once everything is done: a close or a release
// gives back all it holds whatever fails on the way.
#ifndef KELM_TABLES_CORE_FIRST_ERROR_H_
#define KELM_TABLES_CORE_FIRST_ERROR_H_

#include <exception>

namespace tables {

class FirstError {
 public:
  template <class F>
  void Attempt(F&& step) {
    try {
      step();
    } catch (...) {
      if (!first_) first_ = std::current_exception();
    }
  }
  void Raise() {
    if (first_) std::rethrow_exception(first_);
  }
  bool failed() const { return first_ != nullptr; }

 private:
  std::exception_ptr first_;
};

}  // namespace tables

#endif  // KELM_TABLES_CORE_FIRST_ERROR_H_
