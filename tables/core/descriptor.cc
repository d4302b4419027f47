#include "descriptor.h"

#include <algorithm>
#include <unordered_map>

#include "formats.h"
#include "process_end.h"
#include "table_error.h"

namespace tables {
namespace {

Handle NextHandle() {
  static Handle next = 0;
  return ++next;
}

// The registries live until the process ends (never destroyed), so that
// tables still open at exit never meet a registry already torn down.
template <class T>
std::unordered_map<Handle, T*>& Registry() {
  static auto* registry = new std::unordered_map<Handle, T*>;
  return *registry;
}

std::unordered_map<Handle, std::unique_ptr<Table>>& OwnedTables() {
  static auto* tables = new std::unordered_map<Handle, std::unique_ptr<Table>>;
  return *tables;
}

// The handles looked up last, in front of the registry: an element read
// names a table and a column, and a loop over rows names the same few again
// and again. Handles are issued in order, so their low bits spread them.
template <class T>
struct RecentEntry {
  Handle handle = 0;
  T* object = nullptr;
};
constexpr std::size_t kRecent = 64;

// Constant-initialized: a lookup needs no guard of a first use.
template <class T>
constinit RecentEntry<T> recent_entries[kRecent];

template <class T>
RecentEntry<T>& Recent(Handle handle) {
  return recent_entries<T>[static_cast<std::size_t>(handle) % kRecent];
}

template <class T>
T* Find(Handle handle) {
  RecentEntry<T>& recent = Recent<T>(handle);
  if (recent.handle == handle && handle != 0) return recent.object;
  auto& registry = Registry<T>();
  auto it = registry.find(handle);
  if (it == registry.end()) return nullptr;
  recent = {handle, it->second};
  return it->second;
}

template <class T>
void Enter(T* object) {
  object->handle = NextHandle();
  Registry<T>()[object->handle] = object;
}

template <class T>
void Leave(T* object) {
  RecentEntry<T>& recent = Recent<T>(object->handle);
  if (recent.handle == object->handle) recent = {};
  Registry<T>().erase(object->handle);
}

}  // namespace

Column::Column() { Enter(this); }
Column::~Column() { Leave(this); }

std::unique_ptr<Column> Column::Clone() const {
  auto copy = std::make_unique<Column>();
  copy->number = number;
  copy->offset = offset;
  copy->length = length;
  copy->type = type;
  copy->stored_type = stored_type;
  copy->nelem = nelem;
  copy->scale = scale;
  copy->zero = zero;
  copy->name = name;
  copy->units = units;
  copy->format = format;
  copy->fits_null_known = fits_null_known;
  copy->fits_null = fits_null;
  return copy;
}

ColumnSelector::ColumnSelector() { Enter(this); }
ColumnSelector::~ColumnSelector() { Leave(this); }

Table::Table() : opener(ThisProcess()) { Enter(this); }
Table::~Table() {
  // Selectors point at columns: drop them first.
  selectors.clear();
  columns.clear();
  Leave(this);
}

// Only owned tables this process opened enter the recent tables; they leave
// when released, and all of them leave in a forked child
// (ForgetRecentTables). A table found there is thus this process's own.
Table* FindTable(Handle handle) {
  RecentEntry<Table>& recent = Recent<Table>(handle);
  if (recent.handle == handle && handle != 0) return recent.object;
  auto& owned = OwnedTables();
  auto it = owned.find(handle);
  if (it == owned.end()) return nullptr;
  Table* table = it->second.get();
  if (table->opener == ThisProcess()) recent = {handle, table};
  return table;
}
Column* FindColumn(Handle handle) { return Find<Column>(handle); }

void ForgetRecentTables() {
  for (RecentEntry<Table>& recent : recent_entries<Table>) recent = {};
}

[[noreturn, gnu::cold, gnu::noinline]] static void RefuseInheritedTable(const Table& table) {
  Fail(kErrBadArgument, "cannot use " + table.name + ": process " + std::to_string(table.opener) +
                            " opened it, and a forked child may not use its parent's tables");
}

// A table not among the recent ones: looked up, and its opener checked.
static Table& FindTableSlowly(Handle handle) {
  Table* table = FindTable(handle);
  if (table == nullptr) Fail(kErrBadArgument, "invalid table descriptor");
  if (table->opener != ThisProcess()) RefuseInheritedTable(*table);
  return *table;
}

// Another handle of the same file changed its head.
[[gnu::cold, gnu::noinline]] static void Resync(Table& table) { FormatFor(table.type).Resync(table); }

Table& TableOf(Handle handle) {
  const RecentEntry<Table>& recent = Recent<Table>(handle);
  Table* table = recent.handle == handle && handle != 0 ? recent.object : &FindTableSlowly(handle);
  if (table->head_version != nullptr && *table->head_version != table->head_seen) Resync(*table);
  return *table;
}

Column& ColumnOf(Handle handle) {
  Column* column = Find<Column>(handle);
  if (column == nullptr) Fail(kErrBadArgument, "invalid column descriptor");
  return *column;
}

ColumnSelector& SelectorOf(Handle handle) {
  ColumnSelector* selector = Find<ColumnSelector>(handle);
  if (selector == nullptr) {
    Fail(kErrBadArgument, "invalid column selector descriptor");
  }
  return *selector;
}

Table& AdoptTable(std::unique_ptr<Table> table) {
  Table& ref = *table;
  OwnedTables()[ref.handle] = std::move(table);
  return ref;
}

std::unique_ptr<Table> ReleaseTable(Handle handle) {
  auto& owned = OwnedTables();
  auto it = owned.find(handle);
  if (it == owned.end()) return nullptr;
  std::unique_ptr<Table> table = std::move(it->second);
  owned.erase(it);
  RecentEntry<Table>& recent = Recent<Table>(handle);
  if (recent.handle == handle) recent = {};
  return table;
}

std::vector<Handle> TableHandles() {
  std::vector<Handle> handles;
  for (const auto& [handle, table] : OwnedTables()) handles.push_back(handle);
  std::sort(handles.begin(), handles.end());
  return handles;
}

}  // namespace tables
