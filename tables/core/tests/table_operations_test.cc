#include "table_operations.h"
