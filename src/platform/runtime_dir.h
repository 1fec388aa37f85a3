#pragma once
// The per-user runtime folder that holds the message windows' sockets and
// entries and the global atom table, and the file helpers they share.

#include "platform/unique_fd.h"

#include <optional>
#include <string>
#include <string_view>

namespace kerv::platform {

/// The runtime folder: $KERV_WINDOWS_DIR if set, else $XDG_RUNTIME_DIR/kerv-windows
/// when that folder exists, else $TMPDIR/kerv-windows-<uid> (TMPDIR: /tmp when not
/// set). Created on demand with mode 0700. A folder that is a symbolic link, not a
/// folder or owned by another user is never used, because its sockets accept
/// messages from whoever can reach them: a $KERV_WINDOWS_DIR like that is refused
/// (std::system_error); in place of such a default (made first by another user, in
/// a /tmp that everyone can write) a private folder of this user is taken,
/// "<default>.XXXXXX" in $TMPDIR, made with mkdtemp unless one is there already.
std::string runtimeDir();

/// Why the runtime folder in use is not the default, for a person ("The message
/// folder /tmp/kerv-windows-0 belongs to another user (uid 65534); using ..."); empty
/// when it is the default or the one named by $KERV_WINDOWS_DIR.
std::string runtimeDirNote();

/// An exclusive (or shared) flock on a file, created if missing, held for the
/// object's lifetime. The lock goes with the process, so a crash never leaves
/// it taken.
class FileLock {
 public:
  FileLock(const std::string& path, bool exclusive);
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

/// The whole content of a file; nullopt when it does not exist.
std::optional<std::string> readFileBytes(const std::string& path);

/// Replaces a file by writing a temporary sibling and renaming it over, so that
/// readers see the old or the new content, never a part.
void replaceFileBytes(const std::string& path, std::string_view bytes);

}  // namespace kerv::platform
