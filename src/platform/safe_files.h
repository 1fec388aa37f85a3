#pragma once
// Files of customer data in folders that other users may write to (a shared log
// folder): opened so that a planted symbolic link, a hard link to another file,
// something that is not a regular file or a file of another owner is refused
// instead of written through, and created readable by their owner only.
//
// Permissions: a file is created 0600 and a folder 0700, unless its folder hands
// its group down (the set-group-id bit, `chmod g+s`): then the group gets read
// access, 0640 and 0750, and the files carry that folder's group. An existing
// file of ours is narrowed to those permissions when it is opened.

#include "platform/unique_fd.h"

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kerv::platform {

/// A file that is not written (or read) because it is not a plain file of ours.
/// what(): the file and the reason, in English.
class UnsafeFileError : public std::runtime_error {
 public:
  enum class Reason {
    SymbolicLink,  ///< the name is a symbolic link
    NotRegular,    ///< a folder, a pipe, a device, a socket
    OtherOwner,    ///< owned by another user
    HardLinks,     ///< the file has other names as well (a hard link planted to another file)
    Exists,        ///< a new file was asked for and something has that name already
  };
  UnsafeFileError(std::string path, Reason reason, uid_t owner = 0);
  const std::string& path() const { return path_; }
  Reason reason() const { return reason_; }
  uid_t owner() const { return owner_; }

 private:
  std::string path_;
  Reason reason_;
  uid_t owner_;
};

/// "is a symbolic link", "belongs to another user (uid 65534)", ...
std::string reasonText(UnsafeFileError::Reason reason, uid_t owner = 0);

enum class OpenFor {
  Replace,    ///< the file is made empty first (created when missing)
  Append,     ///< writes go to its end (created when missing)
  CreateNew,  ///< the file must not exist yet
};

/// Opens a file for writing, close-on-exec. A new file is created exclusively
/// with privateFileMode. An existing one is taken only when its name is not a
/// symbolic link and it is a regular file of this user with no other name; its
/// permissions are narrowed to privateFileMode. Throws UnsafeFileError for a file
/// that is refused, std::system_error for anything else (no folder, no right).
UniqueFd openOwnFile(const std::string& path, OpenFor how);

/// Writes all bytes; throws std::system_error naming `path` on failure.
void writeAll(int fd, std::string_view bytes, const std::string& path);

/// Removes `path` when it is a regular file of this user; a missing file, a link or
/// anything else is left alone (false).
bool removeOwnFile(const std::string& path);

/// The content of a regular file, at most `maxBytes`; nothing when the name is a
/// symbolic link (unless `followLinks`: a path the user named), not a regular file,
/// larger than that, or cannot be read. Reading never blocks on a pipe planted under
/// the name.
std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes, bool followLinks = false);

/// 0640 when the folder of `path` has the set-group-id bit, 0600 otherwise.
mode_t privateFileMode(const std::string& path);

/// Creates the folder and its missing parents, each 0700 (0750 below a
/// set-group-id folder); an existing folder is left as it is. Throws
/// std::system_error when one cannot be made.
void makePrivateFolders(const std::string& path);

}  // namespace kerv::platform
