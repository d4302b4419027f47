// Load-table assembly: the per-file pipeline.
//
// Minimal form: nothing is processed and no load file is written until the
// pipeline's steps are in place.
#include "kelmlib.h"

void feedgen(LoadTable * /*catalog*/, const char * /*name*/) {}
