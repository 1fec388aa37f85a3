#pragma once
// A statement on one attachment and transaction, with named parameters
// (":NAME", one name may occur several times), prepared once and executed many
// times. A select is fetched whole into memory: the row count is known and the
// rows stay readable after the transaction ends. Fetched rows are kept packed
// (a text takes its own length, not its declared width, a NULL only its flag)
// and the current row is laid out in full again when it is read.

#include "db/message.h"
#include "platform/datetime.h"

#include <cstdint>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kerv::db {

class Attachment;
class Transaction;
class Query;

/// The occurrences of one parameter; setting it sets all of them.
class ParamRef {
 public:
  ParamRef& setNull();
  ParamRef& setInt(std::int64_t v);
  /// The highest whole number the parameter's type holds (an id bound open above).
  ParamRef& setIntMax();
  ParamRef& setDouble(double v);
  ParamRef& setText(std::string_view v);
  ParamRef& setDateTime(DateTime v);
  /// Blob contents (text or binary); written into a new blob when the statement runs.
  ParamRef& setBlob(std::string_view bytes);

 private:
  friend class Query;
  ParamRef(Query& q, const unsigned* pos, std::size_t n) : q_(q), pos_(pos), n_(n) {}
  Query& q_;
  const unsigned* pos_;
  std::size_t n_;
};

/// One column of the current row. NULL reads as 0, an empty text or the zero date-time.
class FieldRef {
 public:
  bool isNull() const;
  std::int64_t asInt64() const;
  std::int32_t asInt() const;
  double asDouble() const;
  std::string asText() const;
  DateTime asDateTime() const;
  /// Blob contents; for other types the text form.
  std::string asBlob() const;
  const FieldInfo& info() const { return f_; }

 private:
  friend class Query;
  FieldRef(const Query& q, const FieldInfo& f, const unsigned char* row) : q_(q), f_(f), row_(row) {}
  const Query& q_;
  const FieldInfo& f_;
  const unsigned char* row_;
};

class Query {
 public:
  Query(Attachment& db, Transaction& tr, std::string sql = {});
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  /// Sets the text; a different text drops the prepared statement and any open result.
  void setSql(std::string sql);
  const std::string& sql() const { return sql_; }
  Transaction& transaction() const { return tr_; }

  /// Prepares unless prepared already; parameters start as NULL.
  void prepare();
  bool prepared() const { return stmt_ != nullptr; }

  // Parameters. Unknown names throw DbError.
  ParamRef param(std::string_view name);
  ParamRef paramAt(std::size_t position);
  std::size_t paramCount() const { return in_.count(); }
  bool hasParam(std::string_view name) const;
  /// The parameters' values as the next execute or open sends them (each one's
  /// NULL flag and, for a value, its bytes; a VARCHAR its own length), to tell
  /// whether two queries of the same text would read the same rows. Prepares
  /// first. None for a query with blob parameters.
  std::optional<std::string> parameterValues();
  /// Sets every parameter to NULL.
  void clearParams();

  /// Runs a statement that returns no result set (starting the transaction if needed).
  /// Output values of an EXECUTE PROCEDURE or RETURNING are then the current row.
  void execute();
  /// Runs a select and fetches every row; the current row is the first.
  void open();
  /// Forgets the rows.
  void close();
  /// Takes the rows `other` fetched (open, blobs read with the rows) as this
  /// query's own result, the first row current, as if this query had opened
  /// them; `other` is left closed. This query is prepared first; false, with
  /// nothing changed, when its columns are not laid out as `other`'s.
  bool takeRows(Query& other);
  /// Blob contents read when a row's field is read rather than when the rows
  /// are fetched: a result of large blobs then holds only their ids. Read them
  /// while the transaction that fetched the rows is active: after it, a blob
  /// whose record has changed since may be gone. Off by default; takes effect
  /// at the next open.
  void setBlobsOnDemand(bool on) { blobsOnDemand_ = on; }
  bool isOpen() const { return open_; }
  /// Rows changed by the last execute (insert, update, delete).
  std::int64_t rowsAffected() const { return affected_; }

  std::size_t rowCount() const { return rows_; }
  bool eof() const { return cur_ >= rows_; }
  void next() { if (cur_ < rows_) ++cur_; }
  void first() { cur_ = 0; }
  /// Makes row i the current one (past the last: end of rows).
  void seek(std::size_t i) { cur_ = i < rows_ ? i : rows_; }
  std::size_t rowIndex() const { return cur_; }

  std::size_t fieldCount() const { return out_.count(); }
  int fieldIndex(std::string_view name) const { return out_.find(name); }
  /// The position of a column (letter case ignored); an error when the query has none of that name.
  std::size_t fieldPosition(std::string_view name) const;
  /// A column of the current row, by name (letter case ignored) or by position.
  FieldRef field(std::string_view name) const;
  FieldRef fieldAt(std::size_t i) const;
  const MessageLayout& inputLayout() const { return in_; }
  const MessageLayout& outputLayout() const { return out_; }

 private:
  friend class ParamRef;
  friend class FieldRef;
  friend class Attachment;
  void forget() noexcept;  // the attachment went away
  void ensurePrepared();
  /// The input message for the next execute or open: blob values that all fit
  /// a VARCHAR travel as texts in the message (inText_), longer ones as blobs
  /// written first.
  std::pair<Firebird::IMessageMetadata*, unsigned char*> inputMessage();
  void writeBlobs();
  void loadBlobs(unsigned char* row);
  /// The contents of the blob whose id (8 bytes, as the message holds it) is at `id`.
  std::string readBlob(const unsigned char* id) const;
  /// Appends a row in the message layout to the packed rows.
  void pack(const unsigned char* row);
  const unsigned char* currentRow() const;
  [[noreturn]] void fail(Status& st);
  /// The error of a call on the statement just prepared: the statement is let go, the error thrown.
  [[noreturn]] void failPrepared();

  Attachment& db_;
  Transaction& tr_;
  std::string sql_;
  std::vector<std::string> names_;                  // name of each ?, upper case
  std::vector<std::vector<unsigned>> namePositions_;  // per distinct name, in order of names_
  std::vector<std::string> distinctNames_;
  std::vector<unsigned> identity_;                  // 0..n-1, for positional access
  Firebird::IStatement* stmt_ = nullptr;
  unsigned stmtType_ = 0;
  MessageLayout in_, out_;
  MessageLayout inText_;  // the inputs with every blob as a VARCHAR; loaded when there are blob inputs
  std::vector<unsigned char> inBuf_;
  std::vector<unsigned char> inTextBuf_;
  std::vector<std::pair<unsigned, std::string>> pendingBlobs_;
  std::vector<unsigned char> rowBuf_;    // one row in the message layout, as fetched
  // The packed rows, one after another, in blocks of a fixed size that are
  // never moved: a growing result never holds two copies of itself.
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  unsigned char* blockNext_ = nullptr;          // first free byte of the last block
  std::size_t blockFree_ = 0;                   // room left in the last block
  std::vector<const unsigned char*> rowStarts_;  // where each packed row begins
  mutable std::vector<unsigned char> current_;  // the current row unpacked
  mutable std::size_t unpacked_ = SIZE_MAX;      // the row current_ holds
  std::vector<std::string> blobs_;  // blob contents of fetched rows; rows hold indexes into it
  std::size_t rows_ = 0, cur_ = 0;
  bool open_ = false;
  bool blobsOnDemand_ = false;
  bool blobIds_ = false;  // the fetched rows hold blob ids, not indexes into blobs_
  std::int64_t affected_ = 0;
  Status status_;
};

/// A statement's text from its lines, joined by CRLF as the statements are written.
std::string sqlLines(std::initializer_list<std::string> lines);

}  // namespace kerv::db
