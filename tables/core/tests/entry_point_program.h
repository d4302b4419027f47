// Test support: the table library's entry points called as a program
// calls them, each in its own error level, the posted error kept.
#ifndef KELM_TABLES_CORE_TESTS_ENTRY_POINT_PROGRAM_H_
#define KELM_TABLES_CORE_TESTS_ENTRY_POINT_PROGRAM_H_

#include <functional>
#include <string>
#include <vector>

#include "iraf_adapter.h"
#include "parameters.h"
#include "table_error_checks.h"
#include "tables.h"

namespace tables::testing {

// One program's calls; Call runs any entry point, the others the common
// ones by name.
class Program {
 public:
  // True when the call posted no error.
  bool Call(const std::function<void()>& call) {
    xerpsh_();
    call();
    if (!xerpoi_()) return true;
    message_ = LastPostedError().message;
    return false;
  }
  long Open(const std::string& name, long mode) {
    long tp = 0, none = 0;
    std::vector<short> lib = iraf::ToLib(name);
    if (!Call([&] { tp = tbtopn_(lib.data(), &mode, &none); })) return 0;
    return tp;
  }
  bool Close(long tp) {
    return Call([&] { tbtclo_(&tp); });
  }
  long Column(long tp, const std::string& name) {
    long cp = 0;
    std::vector<short> lib = iraf::ToLib(name);
    Call([&] { tbcfn1_(&tp, lib.data(), &cp); });
    return cp;
  }
  bool Put(long tp, long cp, long row, double value) {
    return Call([&] { tbeptd_(&tp, &cp, &row, &value); });
  }
  double Get(long tp, long cp, long row) {
    double value = 0;
    Call([&] { tbegtd_(&tp, &cp, &row, &value); });
    return value;
  }
  bool Flush(long tp) {
    return Call([&] { tbtflu_(&tp); });
  }
  long Rows(long tp) {
    long code = kRows;
    long rows = 0;
    Call([&] { rows = tbpsta_(&tp, &code); });
    return rows;
  }
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

}  // namespace tables::testing

#endif  // KELM_TABLES_CORE_TESTS_ENTRY_POINT_PROGRAM_H_
