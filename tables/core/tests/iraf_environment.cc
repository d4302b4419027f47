#include "table_fixtures.h"

// IRAF's run time starts once, before the first test of the program.
static ::testing::Environment* const kIraf =
    ::testing::AddGlobalTestEnvironment(new tables::testing::IrafEnvironment);
