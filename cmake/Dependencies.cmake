# System libraries from Debian's packages (installed by scripts/setup.sh).
find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(benchmark QUIET)

pkg_check_modules(CFITSIO REQUIRED IMPORTED_TARGET cfitsio)
add_library(cfitsio::cfitsio ALIAS PkgConfig::CFITSIO)

# FreeTDS's DB-Library.
find_path(SYBDB_INCLUDE_DIR sybdb.h REQUIRED)
find_library(SYBDB_LIBRARY sybdb REQUIRED)
add_library(freetds::sybdb UNKNOWN IMPORTED GLOBAL)
set_target_properties(freetds::sybdb PROPERTIES
  IMPORTED_LOCATION "${SYBDB_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${SYBDB_INCLUDE_DIR}")
