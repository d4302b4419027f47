// Test support: the directory a test program writes its files in.
//
// Each test program has a directory of its own under the system's temporary
// directory, made at first use and removed, with everything in it, when the
// program that made it exits. A death test's child uses its parent's,
// whether forked or started afresh (the path travels in the environment), so
// that what a test made before the statement that ends the child is there;
// only the program that made the directory removes it.
#ifndef KELM_TESTING_SUPPORT_SCRATCH_DIRECTORY_H_
#define KELM_TESTING_SUPPORT_SCRATCH_DIRECTORY_H_

#include <string>

namespace kelm_test {

// The absolute path of the program's scratch directory, without a final "/".
const std::string &ScratchDirectory();

}  // namespace kelm_test

#endif  // KELM_TESTING_SUPPORT_SCRATCH_DIRECTORY_H_
