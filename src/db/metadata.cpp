#include "db/metadata.h"

#include "db/query.h"
#include "db/transaction.h"

#include <algorithm>

namespace kerv::db {

namespace {

std::string upperAscii(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

}  // namespace

const std::vector<std::string>& Metadata::columns(std::string_view table) {
  const std::string name = upperAscii(table);
  if (auto it = tables_.find(name); it != tables_.end()) return it->second;
  // A read of its own: the caller's transaction, and whatever it holds, stay untouched.
  TransactionOptions ro;
  ro.readOnly = true;
  Transaction tr(db_, ro);
  Query q(db_, tr,
          "SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :TABELA "
          "ORDER BY RDB$FIELD_POSITION");
  q.param("TABELA").setText(name);
  q.open();
  std::vector<std::string> kolumny;
  for (; !q.eof(); q.next()) kolumny.push_back(q.fieldAt(0).asText());
  tr.commit();
  return tables_.emplace(name, std::move(kolumny)).first->second;
}

bool Metadata::hasColumn(std::string_view table, std::string_view column) {
  const std::vector<std::string>& c = columns(table);
  return std::find(c.begin(), c.end(), upperAscii(column)) != c.end();
}

std::vector<std::string> Metadata::missingColumns(std::string_view table,
                                                 std::initializer_list<std::string_view> columns) {
  std::vector<std::string> missing;
  for (std::string_view c : columns)
    if (!hasColumn(table, c)) missing.push_back(upperAscii(c));
  return missing;
}

}  // namespace kerv::db
