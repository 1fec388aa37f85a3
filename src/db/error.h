#pragma once
// The one exception type of the database layer.

#include <stdexcept>
#include <string>

namespace kerv::db {

/// A failure reported by the database client or detected by this layer. Carries the
/// client's formatted message, the Firebird error code (0 when the layer itself
/// detected the fault), the SQL text concerned, and where known the record being
/// imported.
class DbError : public std::runtime_error {
 public:
  explicit DbError(std::string message, long code = 0, std::string sql = {})
      : std::runtime_error(std::move(message)), code_(code), sql_(std::move(sql)) {}

  long code() const noexcept { return code_; }
  const std::string& sql() const noexcept { return sql_; }
  const std::string& row() const noexcept { return row_; }
  void setRow(std::string row) { row_ = std::move(row); }

  /// Lost or broken connection: the attachment is unusable after this error.
  bool connectionLost() const noexcept;
  /// Another transaction holds the record (a lock or update conflict, or a deadlock).
  bool conflict() const noexcept;

 private:
  long code_;
  std::string sql_;
  std::string row_;
};

}  // namespace kerv::db
