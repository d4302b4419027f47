// Test support: what astropy, an outside reader, reads of FITS files.
#ifndef KELM_TABLES_CORE_TESTS_ASTROPY_CELLS_H_
#define KELM_TABLES_CORE_TESTS_ASTROPY_CELLS_H_

#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "table_fixtures.h"

namespace tables::testing {

// Every cell of the first table extension of the files, as astropy reads
// them, when it is installed: one line per element, "file<TAB>column<TAB>row
// <TAB>element<TAB>value", the value "masked", "nan", a number, T or F, or
// a text as JSON (without the trailing blanks FITS pads it with). A
// logical is T, F or "null" as its stored byte says: astropy's table reads
// an undefined logical as false, its raw view keeps the byte.
inline std::optional<std::vector<std::string>> AstropyCells(const std::vector<std::string>& paths,
                                                            const std::string& output) {
  static const char* const kScript = R"(
import json, sys
import numpy as np
from astropy.io import fits
from astropy.table import Table
with open(sys.argv[1], 'w') as out:
    for path in sys.argv[2:]:
        t = Table.read(path, hdu=1)
        with fits.open(path) as units:
            data = units[1].data
            logical = {c.name: np.array(data.base[c.name]) for c in units[1].columns
                       if str(c.format).endswith('L')}
        for name in t.colnames:
            col = t[name]
            for row in range(len(t)):
                cell = col[row]
                mask = np.ma.getmaskarray(col)[row]
                values = np.atleast_1d(np.ma.getdata(cell))
                masks = np.atleast_1d(mask) if np.ndim(mask) else [mask] * len(values)
                if name in logical:
                    stored = {84: 'T', 70: 'F', 0: 'null'}
                    for e, byte in enumerate(np.atleast_1d(logical[name][row])):
                        text = stored.get(int(byte), 'byte %d' % int(byte))
                        out.write('%s\t%s\t%d\t%d\t%s\n' % (path, name, row + 1, e + 1, text))
                    continue
                for e, (v, m) in enumerate(zip(values, masks)):
                    if m:
                        text = 'masked'
                    elif isinstance(v, (bytes, str, np.str_, np.bytes_)):
                        text = v.decode('latin-1') if isinstance(v, bytes) else str(v)
                        text = json.dumps(text.rstrip(' '))
                    elif isinstance(v, (bool, np.bool_)):
                        text = 'T' if v else 'F'
                    elif np.issubdtype(type(v), np.floating) and np.isnan(v):
                        text = 'nan'
                    else:
                        text = repr(float(v)) if np.issubdtype(type(v), np.floating) else str(int(v))
                    out.write('%s\t%s\t%d\t%d\t%s\n' % (path, name, row + 1, e + 1, text))
)";
  if (std::system("/usr/bin/python3 -c 'import astropy' >/dev/null 2>&1") != 0) return std::nullopt;
  const std::string script = output + ".py";
  WriteFile(script, Bytes(kScript, kScript + std::strlen(kScript)));
  std::string command = "/usr/bin/python3 '" + script + "' '" + output + "'";
  for (const std::string& path : paths) command += " '" + path + "'";
  if (std::system((command + " 2>'" + output + ".err'").c_str()) != 0) {
    return std::vector<std::string>{"astropy failed: " + command};
  }
  const Bytes bytes = ReadFile(output);
  std::vector<std::string> lines;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace tables::testing

#endif  // KELM_TABLES_CORE_TESTS_ASTROPY_CELLS_H_
