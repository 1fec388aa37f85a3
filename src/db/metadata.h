#pragma once
// What tables and columns a database has, as its own catalogue says. Code
// that would use a table or column beyond what the database is promised to
// have asks here first and takes another way when it is missing. Each table
// is looked up once and kept, so one object per database and run answers
// every later question from memory.

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kerv::db {

class Attachment;

class Metadata {
 public:
  explicit Metadata(Attachment& db) : db_(db) {}
  Metadata(const Metadata&) = delete;
  Metadata& operator=(const Metadata&) = delete;

  /// The columns of a table or view, upper case as the catalogue holds them, in
  /// their order; empty when the database has no such table. Names are matched
  /// ignoring the letter case of a to z.
  const std::vector<std::string>& columns(std::string_view table);
  bool hasTable(std::string_view table) { return !columns(table).empty(); }
  bool hasColumn(std::string_view table, std::string_view column);
  /// Those of the columns the table lacks (all of them when there is no such table), in the order given.
  std::vector<std::string> missingColumns(std::string_view table, std::initializer_list<std::string_view> columns);

 private:
  Attachment& db_;
  std::map<std::string, std::vector<std::string>, std::less<>> tables_;
};

}  // namespace kerv::db
