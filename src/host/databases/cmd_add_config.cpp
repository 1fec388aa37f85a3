// kerv-import add-config: adds an import configuration (a KONFIMPORT row).
#include "host/cli/commands.h"
#include "host/cli/passwords.h"
#include "host/databases/create_db.h"
#include "host/databases/config_options.h"
#include "host/databases/konfimport.h"
#include "platform/cp1250.h"
#include "platform/safe_files.h"

#include <cctype>
#include <filesystem>

namespace kerv::host {

namespace fs = std::filesystem;

namespace {

int addConfig(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  return guarded(err, "add-config", [&] {
    std::vector<OptionSpec> specs = configOptionSpecs();
    specs.insert(specs.end(), {{"user"}, {"password"}, {"password-file"}});
    Args args(words, specs);
    args.expectPositional(1, "the CRM database (CRM_DB)");
    const std::string& crmName = args.positional()[0];
    if (!args.has("source")) throw UsageError("missing --source SOURCE_DB");
    if (args.value("password-file") == "-" && args.value("source-password-file") == "-")
      throw UsageError("only one password can come from standard input");
    refuseSourcePasswordArguments(args);

    KonfImportSettings s;
    s.sourceDatabase = args.value("source");
    s.configDatabase = args.value("config-db");
    if (args.has("log-dir")) {
      s.logDir = fs::absolute(args.value("log-dir")).lexically_normal().string();
    } else {
      fs::path base = isRemoteDatabase(crmName) ? fs::current_path() : fs::absolute(crmName).parent_path();
      s.logDir = (base / "logs").lexically_normal().string();
    }
    if (!isRemoteDatabase(s.sourceDatabase) && !fs::exists(fs::absolute(s.sourceDatabase)))
      err << "kerv-import add-config: note: the source database " << s.sourceDatabase << " does not exist yet\n";

    auto crm = openCrmDatabase(crmName, loginOption(args));
    KonfImportRow row = defaultRow(s);
    applyConfigOptions(args, row, nullptr, nameColumn(*crm));
    checkWarehouses(row, nullptr, err, "add-config");
    bool versionGiven = args.has("data-version");
    for (std::string item : args.values("set")) {
      item = trim(item.substr(0, item.find('=')));
      for (char& ch : item) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      versionGiven = versionGiven || item == "WERSJAZRODLA";
    }
    if (!versionGiven)
      if (std::string chosen = chooseDataVersion(*crm, row); !chosen.empty())
        err << "kerv-import add-config: note: " << chosen << "\n";
    checkDataVersionSources(*crm, row, nullptr, args);
    const int id = insertKonfImport(*crm, row);
    makeLogFolder(row);
    out << id << "\n";
    return kExitOk;
  });
}

const std::string kAddConfigHelp =
    std::string("Adds a row to KONFIMPORT in CRM_DB and prints its IDKONFIMPORT. Defaults: every\n"
                "import and archiving option on, all update options on, every active warehouse,\n"
                "the price kinds of the generated source in INFOBLOB (retail 1, levels A-D 2-5),\n"
                "documents of the last 12 months, receipts booked to the contractor KLIENT\n"
                "DETALICZNY, operator 1, branch 1, logs in DIR (default: a folder\n"
                "\"logs\" next to CRM_DB, made when missing). Warehouses given are checked against\n"
                "the source (when it can be read): an unknown one is refused, with the valid ones.\n"
                "Data version (WERSJAZRODLA): without --data-version, that of a configuration of\n"
                "the same source (configurations of one source share their pairings and run one\n"
                "at a time), else the lowest one no other source uses (1 in a CRM without\n"
                "configurations); a note says which. A data version that another configuration\n"
                "of CRM_DB uses with another source\n"
                "database is refused (their pairings would mix), naming that configuration and\n"
                "a free data version, unless --same-source-as says the two sources are one.\n"
                "'kerv-import config' shows, changes and removes configurations.\n"
                "\n") +
    kConfigOptionsHelp +
    "  --user U, --password-file F  login for a server CRM database (or KERV_DB_USER /\n"
    "                            KERV_DB_PASSWORD); F's first line, - for standard input\n";

}  // namespace

const Command kAddConfigCommand{
    "add-config", "add-config CRM_DB --source SOURCE_DB [--config-db CONFIG_DB] [--log-dir DIR] [options]",
    "add an import configuration to a CRM database and print its id", kAddConfigHelp.c_str(), addConfig};

}  // namespace kerv::host
