// kerv-import add-config: adds an import configuration (a KONFIMPORT row).
#include "host/cli/commands.h"
#include "host/cli/passwords.h"
#include "host/databases/create_db.h"
#include "host/databases/konfimport.h"
#include "platform/safe_files.h"

#include <cstdlib>
#include <filesystem>

namespace kerv::host {

namespace fs = std::filesystem;

namespace {

long long mask(const Args& args, const char* name, long long fallback) {
  if (!args.has(name)) return fallback;
  std::string v = args.value(name);
  char* end = nullptr;
  long long m = std::strtoll(v.c_str(), &end, 0);
  if (v.empty() || !end || *end || m < -2147483648LL || m > 4294967295LL)
    throw UsageError(std::string("--") + name + " needs a bit mask (decimal or 0x...), not '" + v + "'");
  // Stored in a 32-bit INTEGER: bit 31 makes it negative.
  return m > 2147483647LL ? m - 4294967296LL : m;
}

int addConfig(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  return guarded(err, "add-config", [&] {
    Args args(words, {{"source"},
                      {"config-db"},
                      {"log-dir"},
                      {"warehouses"},
                      {"data-version"},
                      {"operator"},
                      {"branch"},
                      {"period"},
                      {"default-contractor"},
                      {"source-user"},
                      {"source-password"},
                      {"source-password-file"},
                      {"price", true, true},
                      {"infoblob"},
                      {"import-options"},
                      {"update-options"},
                      {"detailed-log", false},
                      {"set", true, true},
                      {"user"},
                      {"password"}, {"password-file"}});
    args.expectPositional(1, "the CRM database (CRM_DB)");
    const std::string& crmName = args.positional()[0];
    if (!args.has("source")) throw UsageError("missing --source SOURCE_DB");
    if (args.has("infoblob") && args.has("price")) throw UsageError("give either --infoblob or --price, not both");
    if (args.value("password-file") == "-" && args.value("source-password-file") == "-")
      throw UsageError("only one password can come from standard input");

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

    KonfImportRow row = defaultRow(s);
    auto setInt = [&](const char* option, const char* column) {
      if (args.has(option)) row.set(column, std::to_string(args.integer(option, 0)));
    };
    setInt("data-version", "WERSJAZRODLA");
    setInt("operator", "IDOPERATORA");
    setInt("branch", "IDODDZIALU");
    setInt("period", "OKRESANALIZY");
    if (args.has("warehouses")) row.set("MAGAZYNDEF", args.value("warehouses"));
    if (args.has("default-contractor")) row.set("NAZWASKROTKON", args.value("default-contractor"));
    if (args.has("source-user")) row.set("LOGIN", args.value("source-user"));
    refusePasswordOption(args, "source-password", "--source-password-file FILE (- reads it from standard input)");
    if (args.has("source-password-file"))
      row.set("HASLO", readPasswordFile(args.value("source-password-file"), "source-password-file",
                                        "Password of the source login (HASLO)"));
    if (args.has("import-options")) row.set("OPCJEIMPORTU", std::to_string(mask(args, "import-options", 0)));
    if (args.has("update-options")) row.set("OPCJEAKTUALIZACJI", std::to_string(mask(args, "update-options", 0)));
    if (args.has("detailed-log")) row.set("OPCJE", "1");
    if (args.has("infoblob")) row.set("INFOBLOB", args.value("infoblob"));
    std::string blob = defaultInfoBlob();
    for (const auto& p : args.values("price")) {
      auto eq = p.find('=');
      std::string level = p.substr(0, eq), id = eq == std::string::npos ? std::string() : p.substr(eq + 1);
      for (char& c : level) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (eq == std::string::npos || (level != "DETAL" && level != "A" && level != "B" && level != "C" && level != "D"))
        throw UsageError("--price needs LEVEL=ID with LEVEL one of DETAL, A, B, C, D, not '" + p + "'");
      if (id == "none") id.clear();
      blob = setInfoBlobItem(blob, "C_CENY_IMPORT_" + level, id);
      row.set("INFOBLOB", blob);
    }
    for (const auto& item : args.values("set")) {
      auto eq = item.find('=');
      if (eq == std::string::npos || eq == 0) throw UsageError("--set needs COLUMN=VALUE, not '" + item + "'");
      std::string column = item.substr(0, eq);
      for (char& c : column) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (column == "HASLO")
        throw UsageError("--set HASLO=... is not taken: every local user can read a command line (ps). Give the "
                         "source password with --source-password-file FILE (- reads it from standard input)");
      row.set(item.substr(0, eq), item.substr(eq + 1));
    }

    auto crm = openDatabase(crmName, 1, loginOption(args));
    int id = insertKonfImport(*crm, row);
    if (const auto* dir = row.find("KATALOG1"); dir && dir->has_value() && !(*dir)->empty()) {
      // The run logs hold customer data: a folder made here is the owner's alone (0700), or
      // readable by the group of a set-group-id folder it is made in (0750).
      try {
        platform::makePrivateFolders(**dir);
      } catch (const std::exception&) {
        // The run says what is wrong with its log folder.
      }
    }
    out << id << "\n";
    return kExitOk;
  });
}

}  // namespace

const Command kAddConfigCommand{
    "add-config", "add-config CRM_DB --source SOURCE_DB [--config-db CONFIG_DB] [--log-dir DIR] [options]",
    "add an import configuration to a CRM database and print its id",
    "Adds a row to KONFIMPORT in CRM_DB and prints its IDKONFIMPORT. Defaults: every\n"
    "import and archiving option on, all update options on, every active warehouse,\n"
    "the price kinds of the generated source in INFOBLOB (retail 1, levels A-D 2-5),\n"
    "documents of the last 12 months, receipts booked to the contractor KLIENT\n"
    "DETALICZNY, operator 1, branch 1, data version 1, logs in DIR (default: a folder\n"
    "\"logs\" next to CRM_DB, made when missing).\n"
    "\n"
    "  --source SOURCE_DB        source database as the worker opens it (SERWER)\n"
    "  --config-db CONFIG_DB     its configuration database (SCIEZKA)\n"
    "  --log-dir DIR             folder of the run logs (KATALOG1)\n"
    "  --warehouses LIST         warehouse numbers, e.g. M1,M2 (MAGAZYNDEF; default all)\n"
    "  --period N                OKRESANALIZY: n >= 0 months back, -n days back (default 12)\n"
    "  --data-version N          WERSJAZRODLA (default 1)\n"
    "  --operator ID             IDOPERATORA (default 1)\n"
    "  --branch ID               IDODDZIALU (default 1)\n"
    "  --default-contractor S    NAZWASKROTKON, the contractor of receipts\n"
    "  --source-user U           LOGIN for the source database\n"
    "  --source-password-file F  HASLO for the source database: the first line of F, or of\n"
    "                            standard input for - (asked for on a terminal); never printed\n"
    "  --price LEVEL=ID          price kind for DETAL, A, B, C or D in INFOBLOB; ID 'none'\n"
    "                            leaves that level out (repeatable)\n"
    "  --infoblob TEXT           the whole INFOBLOB text instead\n"
    "  --import-options MASK     OPCJEIMPORTU (decimal or 0x...)\n"
    "  --update-options MASK     OPCJEAKTUALIZACJI\n"
    "  --detailed-log            OPCJE bit 0: detailed run logs\n"
    "  --set COLUMN=VALUE        any KONFIMPORT column (repeatable; applied last). Dates as\n"
    "                            yyyy-mm-dd[ hh:mm[:ss]] or now; INTERWALAUTOIMP as a number\n"
    "                            of days; an empty value gives NULL (an empty text for texts)\n"
    "  --user U, --password-file F  login for a server CRM database (or KERV_DB_USER /\n"
    "                            KERV_DB_PASSWORD); F's first line, - for standard input\n"
    "\n"
    "Passwords are never taken as arguments (every local user sees a command line):\n"
    "--password, --source-password and --set HASLO=... are refused.\n",
    addConfig};

}  // namespace kerv::host
