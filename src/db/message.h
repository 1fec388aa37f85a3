#pragma once
// The layout of a Firebird message (the input parameters or one output row of a
// statement) and typed reads and writes of its fields in a raw buffer.

#include "db/client.h"
#include "platform/datetime.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kerv::db {

/// The longest text a VARCHAR field holds, in bytes.
inline constexpr unsigned kBlobAsTextMax = 32765;

struct FieldInfo {
  std::string name;  ///< column alias or parameter name, upper case as the server gives it
  unsigned type = 0; ///< SQL_* without the nullable bit
  int subType = 0;
  unsigned length = 0;  ///< bytes
  int scale = 0;
  unsigned charSet = 0;
  unsigned offset = 0;
  unsigned nullOffset = 0;
};

class MessageLayout {
 public:
  MessageLayout() = default;
  ~MessageLayout();
  MessageLayout(const MessageLayout&) = delete;
  MessageLayout& operator=(const MessageLayout&) = delete;

  /// Takes over the metadata. With `fixedTextAsVarying`, CHAR fields become
  /// VARCHAR of the same width, so that shorter texts can be written as they are.
  void load(Firebird::IMessageMetadata* meta, bool fixedTextAsVarying);
  /// The layout of `from` with every blob field as a VARCHAR of kBlobAsTextMax
  /// bytes (a text blob in its character set, a binary one as OCTETS): the
  /// server turns such a text into the blob itself, which spares the client
  /// the calls that create a blob of its own.
  void loadBlobsAsText(const MessageLayout& from);
  void reset();

  Firebird::IMessageMetadata* meta() const { return meta_; }
  unsigned size() const { return size_; }
  std::size_t count() const { return fields_.size(); }
  const FieldInfo& field(std::size_t i) const { return fields_[i]; }
  /// Index of the field with this name (letter case ignored), or -1.
  int find(std::string_view name) const;
  bool hasBlobs() const { return hasBlobs_; }

 private:
  Firebird::IMessageMetadata* meta_ = nullptr;
  std::vector<FieldInfo> fields_;
  unsigned size_ = 0;
  bool hasBlobs_ = false;
};

/// Conversions between message fields and C++ values. NULL reads as 0, an empty
/// text or the zero date-time. Writing a value that the field cannot hold throws DbError.
namespace field {

bool isNull(const FieldInfo& f, const unsigned char* buf);
void setNull(const FieldInfo& f, unsigned char* buf);

void setInt64(const FieldInfo& f, unsigned char* buf, std::int64_t v);
void setDouble(const FieldInfo& f, unsigned char* buf, double v);
void setText(const FieldInfo& f, unsigned char* buf, std::string_view v);
void setDateTime(const FieldInfo& f, unsigned char* buf, DateTime v);
void setBlobId(const FieldInfo& f, unsigned char* buf, const ISC_QUAD& id);

std::int64_t getInt64(const FieldInfo& f, const unsigned char* buf);
double getDouble(const FieldInfo& f, const unsigned char* buf);
/// Texts as stored; numbers in plain decimal with a point.
std::string getText(const FieldInfo& f, const unsigned char* buf);
DateTime getDateTime(const FieldInfo& f, const unsigned char* buf);

DateTime fromTimestamp(ISC_DATE date, ISC_TIME time);
ISC_TIMESTAMP toTimestamp(DateTime v);

}  // namespace field
}  // namespace kerv::db
