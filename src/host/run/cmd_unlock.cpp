// kerv-import unlock: clears a configuration's lock and running mark on purpose.
#include "db/crm_module.h"
#include "host/cli/commands.h"
#include "host/cli/passwords.h"
#include "host/databases/create_db.h"
#include "host/run/run_options.h"
#include "host/run/stale_locks.h"

namespace kerv::host {

namespace {

/// Exit code when the lock is kept because its holder runs or cannot be checked.
constexpr int kExitLockKept = 4;

// Works in this order: check the id, read the configuration, then handle the cases. If the row is
// busy with no lock, the lock is kept. If there is no lock and no flag, there is nothing to do. If
// there is a flag alone, the flag is cleared. If there is a lock, it is removed only when its
// holder is Gone or --force is given, and then through releaseLock, which can still report that
// the lock vanished or was renewed.
int unlock(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  return guarded(err, "unlock", [&] {
    Args args(words, {{"config"}, {"force", false}, {"lease-timeout"}, {"user"}, {"password"}, {"password-file"}});
    args.expectPositional(1, "the CRM database (CRM_DB)");
    if (!args.has("config")) throw UsageError("missing --config ID (the configuration to unlock)");
    // A missing or unparsable number falls back to 0 here, and the range check below turns that
    // into a usage error.
    const long long config = args.integer("config", 0);
    if (config <= 0 || config > 2147483647) throw UsageError("--config needs a positive configuration id");
    const int id = static_cast<int>(config);
    const std::string& crmName = args.positional()[0];
    auto crm = openCrmDatabase(crmName, loginOption(args));
    const auto c = readConfiguration(*crm, id);
    if (!c) throw HostError("there is no configuration " + std::to_string(id) + " in " + crmName);
    const std::string name = "configuration " + std::to_string(id);
    // The busy-row check runs only when no lock row was read. Its effect is to stop a lock that
    // was never committed from being mistaken for "not locked".
    if (!c->lock && db::KonfiguracjaZajeta(*crm, id)) {
      // A dry run's lock is never committed: nobody sees it, and it goes with the dry run.
      err << "kerv-import unlock: another transaction holds the row of " << name
          << " (a dry run of it is going on, or a program is changing it); nothing to remove: a dry run's "
             "lock goes when it ends.\n";
      return kExitLockKept;
    }
    if (!c->lock) {
      if (!c->flaggedRunning) {
        out << name << " is not locked; nothing to remove.\n";
        return kExitOk;
      }
      clearRunningFlag(*crm, id);
      out << name << " had no lock; cleared its running mark (JESTURUCHOMIONY).\n";
      return kExitOk;
    }
    // The holder text is built once and passed through terminalText because it carries the CRM's
    // texts. Every message below uses this copy.
    const std::string holder = terminalText(lockHolderText(*c->lock), false);  // the CRM's texts
    const HolderCheck check = checkLockHolder(*c->lock, leaseTimeoutOption(args));
    const bool force = args.has("force");
    // Without --force, only a holder judged Gone lets the removal go ahead. The advice differs
    // between a holder still Alive and one that cannot be checked.
    if (check.state != HolderCheck::State::Gone && !force) {
      err << "kerv-import unlock: " << name << " is locked by " << holder << ": " << terminalText(check.why, false) << ".\n"
          << (check.state == HolderCheck::State::Alive
                  ? "The lock is kept while its run goes on; stop that run, or --force to remove it anyway.\n"
                  : "The lock is kept; when you know that run has ended, --force removes it.\n");
      return kExitLockKept;
    }
    // Removed falls through to the message after the switch. The other two outcomes answer here,
    // with exit 0 when the lock is gone anyway and 4 when its holder renewed the lease.
    switch (releaseLock(*crm, id, *c->lock, !force)) {
      case Release::Removed:
        break;
      case Release::LockGone:
        out << name << ": its lock was removed meanwhile; cleared its running mark (JESTURUCHOMIONY).\n";
        return kExitOk;
      case Release::HolderRenewed:
        err << "kerv-import unlock: " << name << " is locked by " << holder
            << ", which renewed its lease just now: the lock is kept.\n";
        return kExitLockKept;
    }
    // ", forced" is added whenever the holder was not judged Gone, which can only happen when
    // --force was given.
    out << "Removed the lock of " << name << " (" << holder << "; " << terminalText(check.why, false) << ")"
        << (check.state == HolderCheck::State::Gone ? "" : ", forced") << " and cleared its running mark"
        << " (JESTURUCHOMIONY).\n";
    return kExitOk;
  });
}

}  // namespace

const Command kUnlockCommand{
    "unlock", "unlock CRM_DB --config ID [--force] [--user U --password-file F]",
    "remove a configuration's lock and running mark left by a run that has ended",
    "Removes the lock of configuration ID (its BLOKADY row) and clears its running\n"
    "mark (KONFIMPORT.JESTURUCHOMIONY), so that imports of it can start again. 'run'\n"
    "and 'schedule' take over a lock left by a kerv-import run of this machine that has\n"
    "ended by themselves; unlock is for the others.\n"
    "\n"
    "The lock is removed when its holder is known to have ended: a kerv-import run of\n"
    "this machine whose processes are gone (or that ran before the machine was\n"
    "restarted), or a run elsewhere whose lease is older than --lease-timeout. It is\n"
    "kept, with exit code 4, while its run goes on, and when its holder cannot be\n"
    "checked from here (a session of the CRM application, a lock without a session\n"
    "record, a run elsewhere without a lease): make sure that run has ended, then\n"
    "--force removes it. A run whose lock is removed by force while it goes on stops.\n"
    "\n"
    "  --config ID               the configuration (required)\n"
    "  --force                   remove the lock even when its holder runs or cannot\n"
    "                            be checked\n"
    "  --lease-timeout SECS      as for run (default 300)\n"
    "  --user U, --password-file F  login for a server CRM database (F's first line, -\n"
    "                            for standard input; or KERV_DB_USER / KERV_DB_PASSWORD)\n"
    "\n"
    "Exit codes: 0 removed, or there was no lock; 4 the lock is kept (see above);\n"
    "1 the configuration or the database cannot be read; 2 wrong command line.\n",
    unlock};

}  // namespace kerv::host
