#pragma once
// The settings of a configuration as `add-config` and `config set` take them on
// the command line, turned into KONFIMPORT columns, and the check of its
// warehouses against its source database.

#include "host/cli/cli.h"
#include "host/databases/konfimport.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kerv::host {

/// The options both commands take (besides --user and --password).
std::vector<OptionSpec> configOptionSpecs();

/// The help lines of those options.
extern const char* const kConfigOptionsHelp;

/// Sets the columns the options name in `row`. `current` is the row being
/// changed (config set), whose option masks --enable and --disable start from
/// and whose INFOBLOB --price changes; without it, a new row's defaults are.
/// `nameColumn`: where --name goes (a HostError when the CRM has none).
/// UsageError for a source password given as an argument (--source-password, --set
/// HASLO=...): every local user can read a command line. The value is never repeated.
void refuseSourcePasswordArguments(const Args& args);

void applyConfigOptions(const Args& args, KonfImportRow& row, const KonfImportView* current,
                        const std::optional<std::string>& nameColumn);

/// Checks the warehouses of the row (MAGAZYNDEF, with SERWER, LOGIN and HASLO
/// from `row` or else `current`) against the source's active warehouses: a
/// HostError naming the unknown ones and listing the valid ones; a note on `err`
/// when the source cannot be read to check them. Nothing when neither the
/// warehouses nor the source change.
void checkWarehouses(const KonfImportRow& row, const KonfImportView* current, std::ostream& err, const char* command);

/// Whether two SERWER texts name one source database: the same name as a client opens it,
/// or one local file under two paths.
bool sameSourceDatabase(const std::string& a, const std::string& b);

/// Sets the data version of a new row that names none: that of a configuration of the same
/// source (they share their pairings), else the lowest one no other source uses. What it
/// chose, for a person; empty when the CRM has no configuration yet.
std::string chooseDataVersion(db::Attachment& crm, KonfImportRow& row);

/// A HostError when the row's data version (WERSJAZRODLA, with SERWER, from `row` or
/// else `current`) is used by another configuration of the CRM with another source
/// database, unless --same-source-as names that configuration: two sources under one
/// data version would share their pairings. Nothing when neither column changes.
void checkDataVersionSources(db::Attachment& crm, const KonfImportRow& row, const KonfImportView* current,
                             const Args& args);

/// Makes the log folder the row names (KATALOG1), when it names one.
void makeLogFolder(const KonfImportRow& row);

}  // namespace kerv::host
