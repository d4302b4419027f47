// The tool's entry and driver, shared by main and the driver's tests.
#ifndef KELM_SRC_FEEDGEN_DRIVER_H_
#define KELM_SRC_FEEDGEN_DRIVER_H_

#include <string>
#include <vector>

// The catalog path built into the tool; no option or environment variable
// changes it.
std::string catalog_path();

// Loads the catalog (fatal when it cannot be opened) and runs the pipeline
// over names[1..], skipping companion data files.
void task(const std::vector<std::string> &names);

#endif  // KELM_SRC_FEEDGEN_DRIVER_H_
