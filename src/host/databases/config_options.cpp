#include "host/databases/config_options.h"

#include "host/cli/host_error.h"
#include "host/cli/passwords.h"
#include "host/databases/create_db.h"
#include "host/databases/source_warehouses.h"
#include "platform/cp1250.h"
#include "platform/safe_files.h"

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <set>

namespace kerv::host {

namespace fs = std::filesystem;

std::vector<OptionSpec> configOptionSpecs() {
  return {{"source"},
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
          {"enable", true, true},
          {"disable", true, true},
          {"detailed-log", false},
          {"name"},
          {"same-source-as", true, true},
          {"set", true, true}};
}

const char* const kConfigOptionsHelp =
    "  --source SOURCE_DB        source database as the worker opens it (SERWER)\n"
    "  --config-db CONFIG_DB     its configuration database (SCIEZKA)\n"
    "  --log-dir DIR             folder of the run logs and the runs' records (KATALOG1)\n"
    "  --warehouses LIST         warehouse numbers, e.g. M1,M2 (MAGAZYNDEF; empty: all);\n"
    "                            checked against the source's active warehouses\n"
    "  --period N                OKRESANALIZY: n >= 0 months back, -n days back\n"
    "  --data-version N          WERSJAZRODLA\n"
    "  --operator ID             IDOPERATORA\n"
    "  --branch ID               IDODDZIALU\n"
    "  --default-contractor S    NAZWASKROTKON, the contractor of receipts\n"
    "  --source-user U           LOGIN for the source database\n"
    "  --source-password-file F  HASLO for the source database: the first line of F, or of\n"
    "                            standard input for - (asked for on a terminal); never printed\n"
    "  --price LEVEL=ID          price kind for DETAL, A, B, C or D in INFOBLOB; ID 'none'\n"
    "                            leaves that level out (repeatable)\n"
    "  --infoblob TEXT           the whole INFOBLOB text instead\n"
    "  --import-options MASK     OPCJEIMPORTU: a number (decimal or 0x...) or option\n"
    "                            names, e.g. ImportTowarow,ImportStanow\n"
    "  --update-options MASK     OPCJEAKTUALIZACJI, the same way\n"
    "  --enable NAME, --disable NAME\n"
    "                            switch one option on or off by its name (repeatable;\n"
    "                            'kerv-import config show' lists them)\n"
    "  --detailed-log            OPCJE bit 0: detailed run logs (LogSzczegolowy)\n"
    "  --name TEXT               the configuration's name, where the CRM's KONFIMPORT\n"
    "                            has a name column (OPIS or NAZWA)\n"
    "  --same-source-as ID       this source and that of configuration ID are one\n"
    "                            database under two names: it may share its data version\n"
    "                            (repeatable). Without it a data version that another\n"
    "                            configuration uses with another source is refused, as\n"
    "                            their pairings in IMPEKSP would mix\n"
    "  --set COLUMN=VALUE        any KONFIMPORT column (repeatable; applied last). Dates as\n"
    "                            yyyy-mm-dd[ hh:mm[:ss]] or now; INTERWALAUTOIMP as a number\n"
    "                            of days; an empty value gives NULL (an empty text for texts)\n"
    "\n"
    "Passwords are never taken as arguments (every local user sees a command line):\n"
    "--password, --source-password and --set HASLO=... are refused.\n";

namespace {

long long maskOf(const KonfImportRow& row, const KonfImportView* current, const char* column) {
  if (const auto* given = row.find(column); given && given->has_value()) {
    char* end = nullptr;
    return std::strtoll((*given)->c_str(), &end, 10);
  }
  return current ? current->number(column) : 0;
}

}  // namespace

void refuseSourcePasswordArguments(const Args& args) {
  refusePasswordOption(args, "source-password", "--source-password-file FILE (- reads it from standard input)");
  for (const auto& item : args.values("set")) {
    std::string column = item.substr(0, item.find('='));
    for (char& c : column) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (column == "HASLO")
      throw UsageError("--set HASLO=... is not taken: every local user can read a command line (ps). Give the "
                       "source password with --source-password-file FILE (- reads it from standard input)");
  }
}

void applyConfigOptions(const Args& args, KonfImportRow& row, const KonfImportView* current,
                        const std::optional<std::string>& nameColumn) {
  if (args.has("infoblob") && args.has("price")) throw UsageError("give either --infoblob or --price, not both");
  if (args.has("source")) row.set("SERWER", clientDatabaseName(args.value("source")));
  if (args.has("config-db")) row.set("SCIEZKA", clientDatabaseName(args.value("config-db")));
  if (args.has("log-dir")) row.set("KATALOG1", fs::absolute(args.value("log-dir")).lexically_normal().string());
  const auto setInt = [&](const char* option, const char* column) {
    if (args.has(option)) row.set(column, std::to_string(args.integer(option, 0)));
  };
  setInt("data-version", "WERSJAZRODLA");
  setInt("operator", "IDOPERATORA");
  setInt("branch", "IDODDZIALU");
  setInt("period", "OKRESANALIZY");
  if (args.has("warehouses")) row.set("MAGAZYNDEF", args.value("warehouses"));
  if (args.has("default-contractor")) row.set("NAZWASKROTKON", args.value("default-contractor"));
  if (args.has("source-user")) row.set("LOGIN", args.value("source-user"));
  refuseSourcePasswordArguments(args);
  if (args.has("source-password-file"))
    row.set("HASLO", readPasswordFile(args.value("source-password-file"), "source-password-file",
                                      "Password of the source login (HASLO)"));
  try {
    for (const auto& [option, column] : {std::pair{"import-options", "OPCJEIMPORTU"},
                                         std::pair{"update-options", "OPCJEAKTUALIZACJI"}})
      if (args.has(option)) row.set(column, std::to_string(parseOptionMask(column, args.value(option))));
  } catch (const HostError& e) {
    throw UsageError(e.what());
  }
  if (args.has("detailed-log")) row.set("OPCJE", std::to_string(maskOf(row, current, "OPCJE") | 1));
  for (const char* option : {"enable", "disable"})
    for (const std::string& name : args.values(option)) {
      const OptionBit* bit = findOptionBit(name);
      if (!bit) throw UsageError("--" + std::string(option) + ": no option is called '" + name +
                                 "' ('kerv-import config show' lists them)");
      auto mask = static_cast<std::uint32_t>(maskOf(row, current, bit->column));
      const std::uint32_t flag = std::uint32_t{1} << bit->bit;
      mask = std::string_view(option) == "enable" ? mask | flag : mask & ~flag;
      row.set(bit->column, std::to_string(static_cast<std::int32_t>(mask)));
    }
  if (args.has("infoblob")) row.set("INFOBLOB", args.value("infoblob"));
  if (args.has("price")) {
    std::string blob = current ? current->text("INFOBLOB") : defaultInfoBlob();
    if (const auto* given = row.find("INFOBLOB"); given && given->has_value()) blob = **given;
    for (const auto& p : args.values("price")) {
      const auto eq = p.find('=');
      std::string level = p.substr(0, eq), id = eq == std::string::npos ? std::string() : p.substr(eq + 1);
      for (char& c : level) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (eq == std::string::npos || (level != "DETAL" && level != "A" && level != "B" && level != "C" && level != "D"))
        throw UsageError("--price needs LEVEL=ID with LEVEL one of DETAL, A, B, C, D, not '" + p + "'");
      if (id == "none") id.clear();
      blob = setInfoBlobItem(blob, "C_CENY_IMPORT_" + level, id);
    }
    row.set("INFOBLOB", blob);
  }
  if (args.has("name")) {
    if (!nameColumn)
      throw HostError("this CRM's KONFIMPORT has no column for a name (OPIS or NAZWA); its configurations go by "
                      "their source and warehouses");
    row.set(*nameColumn, args.value("name"));
  }
  for (const auto& item : args.values("set")) {
    const auto eq = item.find('=');
    if (eq == std::string::npos || eq == 0) throw UsageError("--set needs COLUMN=VALUE, not '" + item + "'");
    row.set(item.substr(0, eq), item.substr(eq + 1));
  }
}

void checkWarehouses(const KonfImportRow& row, const KonfImportView* current, std::ostream& err, const char* command) {
  const auto given = [&](const char* column) -> std::optional<std::string> {
    if (const auto* v = row.find(column)) return v->value_or("");
    return std::nullopt;
  };
  const auto warehouses = given("MAGAZYNDEF");
  const auto source = given("SERWER");
  if (!warehouses && !source) return;
  const auto value = [&](const char* column) {
    if (auto v = given(column)) return *v;
    return current ? current->text(column) : std::string();
  };
  const std::vector<std::string> numbers = configuredWarehouses(value("MAGAZYNDEF"));
  if (numbers.empty()) return;  // every active warehouse
  const std::string src = value("SERWER");
  std::vector<SourceWarehouse> active;
  try {
    active = sourceWarehouses(src, sourceLogin(value("LOGIN"), value("HASLO")));
  } catch (const std::exception& e) {
    err << "kerv-import " << command << ": warning: the warehouses " << value("MAGAZYNDEF")
        << " are not checked: " << terminalText(e.what()) << "\n";
    return;
  }
  const std::vector<std::string> unknown = unknownWarehouses(numbers, active);
  if (unknown.empty()) return;
  std::string list;
  for (const std::string& n : unknown) list += (list.empty() ? "" : ", ") + n;
  throw HostError(std::string(unknown.size() == 1 ? "warehouse " : "warehouses ") + list +
                  (unknown.size() == 1 ? " is not an active warehouse" : " are not active warehouses") + " of " + src +
                  "; its active warehouses are: " + warehouseListText(active));
}

bool sameSourceDatabase(const std::string& a, const std::string& b) {
  const std::string x = clientDatabaseName(trim(a)), y = clientDatabaseName(trim(b));
  if (x == y) return true;
  if (x.empty() || y.empty() || isRemoteDatabase(x) || isRemoteDatabase(y)) return false;
  std::error_code ec;
  return fs::equivalent(x, y, ec);  // one file under two paths (a link, a bind mount)
}

std::string chooseDataVersion(db::Attachment& crm, KonfImportRow& row) {
  const auto* source = row.find("SERWER");
  const std::string src = source ? source->value_or("") : std::string();
  std::set<long long> taken;
  for (const KonfImportView& other : readKonfImports(crm)) {
    const long long v = other.number("WERSJAZRODLA", 0);
    if (sameSourceDatabase(other.text("SERWER"), src)) {
      row.set("WERSJAZRODLA", std::to_string(v));
      return "data version " + std::to_string(v) + ", that of configuration " + std::to_string(other.id) +
             " of the same source";
    }
    taken.insert(v);
  }
  long long v = 1;
  while (taken.count(v)) ++v;
  row.set("WERSJAZRODLA", std::to_string(v));
  if (taken.empty()) return {};
  return "data version " + std::to_string(v) + ": the others are those of other sources";
}

void checkDataVersionSources(db::Attachment& crm, const KonfImportRow& row, const KonfImportView* current,
                             const Args& args) {
  const auto* version = row.find("WERSJAZRODLA");
  const auto* source = row.find("SERWER");
  if (!version && !source) return;  // neither changes
  long long v = current ? current->number("WERSJAZRODLA", 0) : 0;
  if (version) {
    // A value that is not a number is refused when the row is written.
    if (!version->has_value()) v = 0;
    else if (!parseInteger(**version, v)) return;
  }
  const std::string src = source ? source->value_or("") : current ? current->text("SERWER") : std::string();
  std::vector<long long> sameAs;
  for (const std::string& id : args.values("same-source-as")) {
    long long n = 0;
    if (!parseInteger(id, n) || n <= 0) throw UsageError("--same-source-as needs a configuration id, not '" + id + "'");
    sameAs.push_back(n);
  }
  long long highest = 0;
  const KonfImportView* clash = nullptr;
  const std::vector<KonfImportView> all = readKonfImports(crm);
  for (const KonfImportView& other : all) {
    highest = std::max(highest, other.number("WERSJAZRODLA", 0));
    if (current && other.id == current->id) continue;
    if (other.number("WERSJAZRODLA", 0) != v || sameSourceDatabase(other.text("SERWER"), src)) continue;
    if (std::find(sameAs.begin(), sameAs.end(), other.id) != sameAs.end()) continue;
    if (!clash) clash = &other;
  }
  if (!clash) return;
  const std::string id = std::to_string(clash->id);
  throw HostError("data version " + std::to_string(v) + " (WERSJAZRODLA) is that of configuration " + id + " (" +
                  configurationName(*clash, nameColumn(crm)) + "), whose source is " + clash->text("SERWER") +
                  ", not " + src + ": under one data version the pairings of two sources in IMPEKSP have the same "
                  "keys, so each import would take the other's records for its own. Give this configuration a "
                  "data version of its own (--data-version " + std::to_string(std::max(highest, v) + 1) +
                  " is free), or, when the two are one database under two names, say so with --same-source-as " +
                  id + ".");
}

void makeLogFolder(const KonfImportRow& row) {
  if (const auto* dir = row.find("KATALOG1"); dir && dir->has_value() && !(*dir)->empty()) {
    // The run logs hold customer data: a folder made here is the owner's alone (0700), or
    // readable by the group of a set-group-id folder it is made in (0750).
    try {
      platform::makePrivateFolders(**dir);
    } catch (const std::exception&) {
      // The run says what is wrong with its log folder.
    }
  }
}

}  // namespace kerv::host
