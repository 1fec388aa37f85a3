#pragma once
// The import configurations of a CRM database as the schedule and `status` see
// them: when each ran and is to run next, and whether an import of it is going
// on and whose it is (the configuration's lock row, and the JESTURUCHOMIONY
// flag the desktop application keeps).

#include "db/attachment.h"
#include "host/databases/konfimport.h"
#include "platform/datetime.h"
#include <optional>
#include <string>
#include <vector>

namespace kerv::host {

/// The object type of an import configuration's lock in BLOKADY.
inline constexpr int kConfigurationLockType = 100;

/// The lock row of a configuration: who runs an import of it.
struct LockHolder {
  int lockId = 0;
  int sessionId = 0;         ///< IDSESJI (0 when empty)
  std::string operatorName;  ///< UTF-8; empty when the lock names no operator
  std::string station;       ///< the session's NAZWASTACJI, UTF-8; empty when unknown
  DateTime since;            ///< DATACZASBLOKADY
  std::string description;   ///< OPIS, UTF-8
  DateTime readAt;           ///< the CRM's clock when the lock was read (its holder's lease is judged by it)
};

/// One KONFIMPORT row. Empty date-times read as the zero date.
struct Configuration {
  int id = 0;
  bool active = true;           ///< AKTYWNY is not 0 (a missing value counts as active)
  std::string source;           ///< SERWER, UTF-8
  std::string logDir;           ///< KATALOG1 as stored: the path the worker writes its logs to
  DateTime lastRun;             ///< DATAOSTATNIEGO: when its last run started
  DateTime nextRun;             ///< DATANASTEPNEGO
  double intervalDays = 0;      ///< INTERWALAUTOIMP, in days
  bool flaggedRunning = false;  ///< JESTURUCHOMIONY is set and not 0
  int dataVersion = 0;          ///< WERSJAZRODLA: configurations of one data version write the same pairings
  std::optional<LockHolder> lock;

  /// Locked by a session other than `sessionId` (a lock of one's own session is taken over by START).
  bool lockedByOther(int sessionId) const { return lock && lock->sessionId != sessionId; }
};

/// "there is no configuration 9 in crm.fdb; its configurations are 1, 2 ('kerv-import
/// config list' shows them)", for a configuration id that is not there.
std::string missingConfigurationText(db::Attachment& crm, const std::string& database, int id);

/// Every configuration, by id, with its lock.
std::vector<Configuration> readConfigurations(db::Attachment& crm);
/// One configuration as it is now; nothing when the row is gone.
std::optional<Configuration> readConfiguration(db::Attachment& crm, int id);

/// The lock rows of one object (BLOKADY by TYPOBIEKTU and IDOBIEKTU), oldest first.
std::vector<LockHolder> readLocks(db::Attachment& crm, int objectType, int objectId);

/// Who holds a lock, for a person: "session 999 (Jan Kowalski at BIURO-2) since 2024-05-01 12:00".
std::string lockHolderText(const LockHolder& lock);

/// Whether an import of the configuration is going on, and by whom, for a person:
/// "no", "yes: session 999 (Jan Kowalski at BIURO-2) since 2024-05-01 12:00", or a flag without a lock.
std::string runningText(const Configuration& c);

/// "yyyy-mm-dd hh:mm:ss" (`seconds`) or "yyyy-mm-dd hh:mm" local time; "never" for the zero date.
std::string dateTimeText(DateTime t, bool seconds = true);

/// "1 d", "12 h", "30 min", "1 d 6 h": an interval of days for a person.
std::string intervalText(double days);

}  // namespace kerv::host
