#pragma once
// Logins the worker uses when the CRM or the configuration does not give them.
// They are settings, not part of the code: each is read from the environment,
// or from the worker's settings file (KERV_WORKER_SETTINGS, lines NAME=value),
// with the factory default as the last resort. None is ever logged.

#include <string>

namespace kerv::db {

struct WorkerSettings {
  std::string ownerLookupUser;      ///< KERV_OWNER_LOOKUP_USER, default "planer"
  std::string ownerLookupPassword;  ///< KERV_OWNER_LOOKUP_PASSWORD
  std::string ownerFallbackPassword;  ///< KERV_OWNER_FALLBACK_PASSWORD: when PARAMETRY has no row
  std::string sourceUser;           ///< KERV_SOURCE_USER, default "sysdba"
  std::string sourcePassword;       ///< KERV_SOURCE_PASSWORD

  /// The settings in force for this process (read once).
  static const WorkerSettings& current();
  /// Reads the environment and the settings file now.
  static WorkerSettings load();
};

}  // namespace kerv::db
