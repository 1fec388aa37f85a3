#pragma once
// One connection to a Firebird database (embedded for a plain file path, remote
// for "host:path"), with the SQL dialect and character set fixed at attach time.

#include "db/client.h"

#include <string>
#include <string_view>
#include <vector>

namespace kerv::db {

struct ConnectParams {
  std::string database;          ///< file path, or host:path
  unsigned dialect = 3;          ///< 1 for the CRM, 3 for the source
  std::string user;              ///< empty: no user name is sent
  std::string password;          ///< empty: no password is sent
  std::string charset = "WIN1250";
  /// Pages of this attachment's page cache; 0: the engine's default. Sent only
  /// for a database this process opens itself: a server's cache is the server's.
  int pageBuffers = 0;
};

/// True for a database on a server ("host:path", "inet://host/path" and the
/// like), false for a file this process opens itself.
bool isRemoteDatabase(std::string_view database);

class Transaction;
class Query;

class Attachment {
 public:
  Attachment() = default;
  explicit Attachment(ConnectParams params) : params_(std::move(params)) {}
  ~Attachment();
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

  const ConnectParams& params() const { return params_; }
  ConnectParams& params() { return params_; }
  unsigned dialect() const { return params_.dialect; }

  /// Attaches; an attachment that is already connected is left as it is.
  void connect();
  /// Creates the database (page size 8192, default character set `charset`) and stays attached to it.
  void create();
  /// Rolls back open transactions of this attachment, frees its statements and detaches.
  void disconnect() noexcept;
  /// Drops the database this attachment is connected to.
  void drop();
  bool connected() const { return att_ != nullptr; }
  /// True when connected and the server still answers a round trip.
  bool answers();
  /// Asks the statement this attachment is running on another thread to stop
  /// with an error; nothing when none runs. Uses a status of its own, so it
  /// may be called while another thread works on the attachment.
  void cancelRunning() noexcept;

  Firebird::IAttachment* handle() const { return att_; }

 private:
  friend class Transaction;
  friend class Query;
  std::vector<unsigned char> dpb(bool forCreate) const;
  void attached(Firebird::IAttachment* att);
  void forgetHandles() noexcept;

  ConnectParams params_;
  Firebird::IAttachment* att_ = nullptr;
  Status status_;
  // Objects bound to this attachment; told to let go of their handles on disconnect.
  std::vector<Transaction*> transactions_;
  std::vector<Query*> queries_;
};

}  // namespace kerv::db
