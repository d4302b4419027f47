// Opening, creating, flushing and closing tables; type detection, default
// extension and full names.
#ifndef KELM_TABLES_CORE_LIFECYCLE_H_
#define KELM_TABLES_CORE_LIFECYCLE_H_

#include <cstddef>
#include <string>

#include "descriptor.h"

namespace tables {

// tbtopn. Modes 1 and 2 open an existing table; 5 and 6 prepare a new one;
// 7 prepares a new one from the template table `templ`. A failed open frees
// everything and returns no handle.
Handle OpenTable(const std::string& name, int mode, Handle templ);
// tbtcre: creates the file of a prepared table. On failure the descriptor is
// as it was before the call.
void CreateTable(Table& table);
// tbtclo: closes and frees; 0 is ignored. Everything is freed even when a
// write at close fails; that error is then raised and the table's files
// hold what they held before the close.
void CloseTable(Handle handle);
// tbtacc: whether the table opens read-only. Never raises.
bool TableAccessible(const std::string& name);
// tbttyp: the table type of a name (0 for an empty name). A caller that is
// about to write the table looks `for_writing`: a flush point a dead
// writer left unfinished is then finished or undone first, where a reader
// is refused such a file.
int DetectTableType(const std::string& name, bool& exists, bool for_writing = false);
// tbtext: the name with the default extension ".tab" where it needs one.
std::string WithDefaultExtension(const std::string& name, std::size_t maxlen);
// tbtnam: the file name with the extension part, cut to maxlen.
std::string FullTableName(const Table& table, std::size_t maxlen);
// tbtflu.
void FlushTable(Table& table);
// tbtfst: brings a binary table's size record up to date and sets a file
// option on its file. A buffer size below 1 is refused before anything
// changes.
void SetTableFileOption(Table& table, long option, long value);
// tbctpe: a prepared table takes its definition from a template.
void CopyTemplate(Table& table, Table& templ);

// Steps of the open sequence, for the storage formats.
void OpenExistingTable(Table& table);                       // tbuopn
void ApplySelectors(Table& table, const std::string& rows,  // tbsopn
                    const std::string& columns);

}  // namespace tables

#endif  // KELM_TABLES_CORE_LIFECYCLE_H_
