// Header parameters kept as parameter records, numbered from 1 in the order
// added (header_record.h holds the record's layout): binary tables keep
// them in the file's head, text tables as keyword lines in memory. The
// formats that keep them so give their store of records (RecordStore) and
// serve their header-parameter operations with these functions.
//
// The checks every format shares (a read-only table, a number under a
// history-or-comment keyword, parameter numbers out of range) are the
// access core's and come first.
#ifndef KELM_TABLES_SHARED_PARAMETER_RECORDS_H_
#define KELM_TABLES_SHARED_PARAMETER_RECORDS_H_

#include <cstddef>
#include <string>

#include "descriptor.h"
#include "formats.h"
#include "header_record.h"

namespace tables::records {

class RecordStore {
 public:
  virtual ~RecordStore() = default;
  // Record n as stored; empty where there is none.
  virtual std::string Read(Table& table, int n) = 0;
  virtual void Write(Table& table, int n, const std::string& record) = 0;
  // The most a record holds (header::kRecordLength or kWholeRecord).
  virtual std::size_t Room() const = 0;
  // A copy of `in`'s parameters into the store first takes what else of
  // `in`'s header the store keeps (a text table's comment lines).
  virtual void TakeComments(const Table& in, Table& out) = 0;
  // A value the store's record cannot hold whole is refused before anything
  // changes, never cut.
  virtual void RefuseValueBeyondRecord(const Table& table, const std::string& keyword, int type,
                                       const std::string& value) = 0;
};

// A storage format that keeps its header parameters as records: its header
// operations are the functions below over its own store.
class RecordKeepingFormat : public StorageFormat, public RecordStore {
 public:
  using StorageFormat::StorageFormat;

  void AddHeaderValue(Table& table, const std::string& keyword, int type,
                      const ElementValue& value) override;
  void ReplaceHeaderValue(Table& table, int n, const std::string& keyword, int type,
                          const ElementValue& value) override;
  void GetHeaderValue(Table& table, const std::string& keyword, ElementValue& value,
                      const char* operation) override;
  void PutHeaderParameter(Table& table, int n, const std::string& keyword, int type,
                          const std::string& value) override;
  HeaderParameter GetHeaderParameter(Table& table, int n) override;
  int FindHeaderKeyword(Table& table, const std::string& keyword) override;
  std::string GetHeaderComment(Table& table, const std::string& keyword) override;
  void PutHeaderComment(Table& table, const std::string& keyword,
                        const std::string& comment) override;
  // From a table that keeps records too, record by record; from one that
  // does not, as that table's format copies.
  void CopyHeader(Table& in, Table& out) override;
  std::string ReadParameterRecord(Table& table, int n) override;
  void WriteParameterRecord(Table& table, int n, const std::string& record) override;
  RecordStore* ParameterRecords(const Table& table) override;
};

// tbhfkw: the first parameter whose record matches the keyword, 0 if none.
int Find(RecordStore& store, Table& table, const std::string& keyword);
// tbhgnp: parameter n; empty with type 0 when there is none.
StorageFormat::HeaderParameter Number(RecordStore& store, Table& table, int n);
// tbhpnp, n within the allocation.
void PutNumber(RecordStore& store, Table& table, int n, const std::string& keyword, int type,
               const std::string& value);
// tbhad? after the shared checks: adds the parameter or replaces the value
// of the one there.
void Add(RecordStore& store, Table& table, const std::string& keyword, int type,
         const ElementValue& value);
// tbhpt? after the shared checks: parameter n (found by the core) takes the
// value.
void Replace(RecordStore& store, Table& table, int n, const std::string& keyword, int type,
             const ElementValue& value);
// tbhgt?: the value in the type `value` holds; error 61 naming `operation`
// when the parameter is not there.
void Get(RecordStore& store, Table& table, const std::string& keyword, ElementValue& value,
         const char* operation);
// tbhgcm / tbhpcm (a comment not empty).
std::string Comment(RecordStore& store, Table& table, const std::string& keyword);
void PutComment(RecordStore& store, Table& table, const std::string& keyword,
                const std::string& comment);
// tbhcal between two tables that both keep records.
void Copy(RecordStore& in_store, Table& in, RecordStore& out_store, Table& out);

}  // namespace tables::records

#endif  // KELM_TABLES_SHARED_PARAMETER_RECORDS_H_
