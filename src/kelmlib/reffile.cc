// Reference-file access.
//
// Minimal form: no name is yet recognised as a companion data file.
#include "kelmlib.h"

int is_datafile(const char * /*name*/) { return 0; }
