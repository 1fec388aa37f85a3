#pragma once
// Configurations of one CRM with the same data version (WERSJAZRODLA) keep the
// same pairings in IMPEKSP: two imports of them at once fail on each other's
// rows, or one maps the other's records. A run therefore holds its data
// version's lock, a BLOKADY row of kDataVersionLockType with IDOBIEKTU = the data
// version under the run's session, from before START until after CLOSE.
// Configurations of other data versions are not held back by it.
//
// It is taken over by the rules of the configuration's own lock: only from a
// holder that has ended (its processes here, its lease from anywhere), and only
// while the holder's session record still reads as it did.

#include "db/attachment.h"
#include "host/run/configurations.h"
#include "host/run/host_session.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kerv::host {

/// The object type of a data version's lock in BLOKADY (IDOBIEKTU: the data version).
inline constexpr int kDataVersionLockType = 100001;

/// What the CRM offers for the data version's lock, looked up once per run in its
/// metadata: the lock is taken only where BLOKADY, SESJE and OPERATOR have the
/// columns its holder is read and judged by.
struct DataVersionLockSupport {
  bool usable = false;
  std::string why;  ///< when not usable: what is missing
};
DataVersionLockSupport dataVersionLockSupport(db::Attachment& crm);

/// Who holds a data version's lock.
struct DataVersionHolder {
  LockHolder lock;     ///< lockId 0: another run was taking it at that very moment
  int configId = 0;    ///< the configuration it runs; 0 when not known
  HolderCheck check;
};

/// The outcome of one attempt at the lock.
struct DataVersionAttempt {
  int lockId = 0;                        ///< taken: the row this run holds
  std::vector<std::string> takenOver;    ///< a line for each lock taken over from an ended holder
  std::optional<DataVersionHolder> busy; ///< not taken: who holds it
};

/// Takes the lock of `dataVersion` for a run of `configId` under `sessionId`, whose
/// session record names `station` (empty: none recorded). A holder that has ended
/// loses it first; a live or unknown one keeps it (`busy`).
DataVersionAttempt takeDataVersionLock(db::Attachment& crm, const DataVersionLockSupport& support, int dataVersion,
                                       int configId, int sessionId, const std::string& station,
                                       std::chrono::seconds leaseTimeout);

/// Removes the lock row this run took.
void releaseDataVersionLock(db::Attachment& crm, int lockId);

/// Who holds the lock of `dataVersion` other than the session `sessionId`, judged
/// with `leaseTimeout`; nothing when nobody else does.
std::optional<DataVersionHolder> dataVersionHolder(db::Attachment& crm, int dataVersion, int sessionId,
                                                   std::chrono::seconds leaseTimeout);

/// The holder for a person: "the run of configuration 2: session 77 (kerv-import pid
/// 4711 on HOST) since 2024-05-01 12:00 (kerv-import pid 4711 on HOST is running)".
std::string dataVersionHolderText(const DataVersionHolder& holder);

}  // namespace kerv::host
