// kerv-import config: lists, shows, changes and removes import configurations
// (KONFIMPORT rows), with their option bits by name.
#include "host/cli/commands.h"
#include "host/cli/passwords.h"
#include "host/databases/config_options.h"
#include "host/databases/konfimport.h"
#include "host/run/configurations.h"
#include "host/run/run_summary.h"
#include "host/run/stale_locks.h"
#include "host/run/text_table.h"
#include "platform/cp1250.h"

#include <algorithm>

namespace kerv::host {

namespace {

/// The phase options of OPCJEIMPORTU in a word each, for the list.
constexpr std::pair<const char*, const char*> kPhaseWords[] = {
    {"ImportTowarow", "goods"},          {"ImportZdjec", "pictures"},
    {"ImportOpisow", "descriptions"},    {"ImportStanow", "stock"},
    {"ImportKontrahentow", "contractors"}, {"ImportKontaktow", "contacts"},
    {"ImportDokumentowHandlowych", "invoices"}, {"ImportDokumentowWM", "warehouse documents"},
    {"ArchiwizacjaTowarow", "goods archiving"}, {"ArchiwizacjaKontrahentow", "contractor archiving"},
};

std::string phasesText(long long importOptions) {
  const std::vector<std::string> on = optionNames("OPCJEIMPORTU", importOptions);
  std::string s;
  for (const auto& [flag, word] : kPhaseWords)
    if (std::find(on.begin(), on.end(), flag) != on.end()) s += (s.empty() ? "" : ", ") + std::string(word);
  return s.empty() ? "nothing" : s;
}

std::string warehousesText(const KonfImportView& row) {
  const std::string w = trim(row.text("MAGAZYNDEF"));
  return w.empty() || w == "," ? "all" : w;
}

/// A column's value for people; the source password never.
std::string shown(const ColumnValue& c) {
  if (c.column == "HASLO") return c.text && !c.text->empty() ? "(set, not shown)" : "(none)";
  if (!c.text) return "(none)";
  return c.text->empty() ? "(empty)" : *c.text;
}

/// `s` and blanks up to `width` characters (at least one blank).
std::string padded(const std::string& s, std::size_t width) {
  const std::size_t w = displayWidth(s);
  return s + std::string(w < width ? width - w : 1, ' ');
}

int configId(const Args& args) {
  if (!args.has("config")) throw UsageError("missing --config ID");
  const long long id = args.integer("config", 0);
  if (id <= 0 || id > 2147483647) throw UsageError("--config needs a positive configuration id");
  return static_cast<int>(id);
}

KonfImportView existing(db::Attachment& crm, const std::string& crmName, int id) {
  auto row = readKonfImport(crm, id);
  if (!row) throw HostError(missingConfigurationText(crm, crmName, id));
  return *row;
}

void listJson(std::ostream& out, const std::vector<KonfImportView>& rows, const std::optional<std::string>& column) {
  out << "[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const KonfImportView& r = rows[i];
    out << (i ? ",\n" : "\n") << "  {\"id\": " << r.id << ", \"name\": " << jsonString(configurationName(r, column))
        << ", \"columns\": {";
    for (std::size_t k = 0; k < r.columns.size(); ++k) {
      const ColumnValue& c = r.columns[k];
      out << (k ? ", " : "") << jsonString(c.column) << ": "
          << (c.column == "HASLO" ? (c.text && !c.text->empty() ? "\"(set)\"" : "null")
                                  : c.text ? jsonString(*c.text) : "null");
    }
    out << "}, \"options\": {";
    bool first = true;
    for (const char* mask : {"OPCJE", "OPCJEIMPORTU", "OPCJEAKTUALIZACJI"}) {
      out << (first ? "" : ", ") << jsonString(mask) << ": [";
      first = false;
      const auto names = optionNames(mask, r.number(mask));
      for (std::size_t n = 0; n < names.size(); ++n) out << (n ? ", " : "") << jsonString(names[n]);
      out << "]";
    }
    out << "}}";
  }
  out << (rows.empty() ? "]\n" : "\n]\n");
}

int list(db::Attachment& crm, const Args& args, std::ostream& out) {
  const std::vector<KonfImportView> rows = readKonfImports(crm);
  const std::optional<std::string> column = nameColumn(crm);
  if (args.has("json")) {
    listJson(out, rows, column);
    return kExitOk;
  }
  if (rows.empty()) {
    out << "No configurations ('kerv-import add-config' adds one).\n";
    return kExitOk;
  }
  using K = TableColumn::Kind;
  TextTable table({{"ID", K::Fixed, true},
                   {"Name", K::Name, false, 12, 2},
                   {"Active", K::Fixed},
                   {"Source", K::Path, false, 12, 3},
                   {"Warehouses", K::Name, false, 10, 4},
                   {"Imports", K::Note, false, 0, 5}});
  for (const KonfImportView& r : rows)
    table.add({std::to_string(r.id), configurationName(r, column),
               std::string(r.number("AKTYWNY", 1) != 0 ? "yes" : "no"), r.text("SERWER"), warehousesText(r),
               phasesText(r.number("OPCJEIMPORTU"))});
  for (const std::string& line : table.lines(terminalWidth())) out << line << "\n";
  if (!column)
    out << "(This CRM's KONFIMPORT has no name column, OPIS or NAZWA: a configuration goes\n"
           " by its source and warehouses.)\n";
  return kExitOk;
}

int show(db::Attachment& crm, const std::string& crmName, const Args& args, std::ostream& out) {
  const KonfImportView row = existing(crm, crmName, configId(args));
  const std::optional<std::string> column = nameColumn(crm);
  if (args.has("json")) {
    listJson(out, {row}, column);
    return kExitOk;
  }
  out << "Configuration " << row.id << ": " << configurationName(row, column) << "\n";
  static const std::pair<const char*, const char*> kLabels[] = {
      {"SERWER", "source database"},          {"SCIEZKA", "source configuration database"},
      {"LOGIN", "source login"},              {"HASLO", "source password"},
      {"KATALOG1", "log folder"},             {"MAGAZYNDEF", "warehouses (empty: all)"},
      {"AKTYWNY", "active"},                  {"OKRESANALIZY", "look-back: months, or -days"},
      {"WERSJAZRODLA", "source data version"}, {"IDOPERATORA", "operator"},
      {"IDODDZIALU", "branch"},               {"NAZWASKROTKON", "contractor of receipts"},
      {"INFOBLOB", "price kinds and descriptions"}, {"DATAOSTATNIEGO", "last run"},
      {"DATANASTEPNEGO", "next run"},         {"INTERWALAUTOIMP", "interval, days"},
      {"JESTURUCHOMIONY", "running mark"},
  };
  std::vector<std::string> described;
  for (const auto& [name, label] : kLabels)
    for (const ColumnValue& c : row.columns)
      if (c.column == name) {
        out << "  " << padded(std::string(label) + " (" + name + ")", 44) << shown(c) << "\n";
        described.push_back(name);
      }
  for (const char* mask : {"OPCJEIMPORTU", "OPCJEAKTUALIZACJI", "OPCJE"}) {
    const long long value = row.number(mask);
    out << "  " << mask << " = " << value << ":\n";
    const auto on = optionNames(mask, value);
    for (const OptionBit& b : optionBits()) {
      if (std::string_view(b.column) != mask) continue;
      const bool set = std::find(on.begin(), on.end(), b.name) != on.end();
      out << "    " << (set ? "on   " : "off  ") << padded(b.name, 30) << b.description << "\n";
    }
    for (const std::string& n : on)
      if (n.starts_with("bit ")) out << "    on   " << n << " (no option of the worker)\n";
    described.push_back(mask);
  }
  bool first = true;
  for (const ColumnValue& c : row.columns) {
    if (c.column == "IDKONFIMPORT" || std::find(described.begin(), described.end(), c.column) != described.end())
      continue;
    if (first) out << "  other columns:\n";
    first = false;
    out << "    " << padded(c.column, 42) << shown(c) << "\n";
  }
  return kExitOk;
}

/// The changed columns, for the answer: "MAGAZYNDEF: M1 -> M1,M2".
std::vector<std::string> changes(const KonfImportView& before, const KonfImportView& after) {
  std::vector<std::string> out;
  for (const ColumnValue& a : after.columns) {
    const ColumnValue* b = nullptr;
    for (const ColumnValue& c : before.columns)
      if (c.column == a.column) b = &c;
    if (!b || b->text == a.text) continue;
    std::string line = a.column + ": " + shown(*b) + " -> " + shown(a);
    if (a.column == "OPCJE" || a.column == "OPCJEIMPORTU" || a.column == "OPCJEAKTUALIZACJI") {
      const auto was = optionNames(a.column.c_str(), before.number(a.column));
      const auto is = optionNames(a.column.c_str(), after.number(a.column));
      std::string on, off;
      for (const auto& n : is)
        if (std::find(was.begin(), was.end(), n) == was.end()) on += " " + n;
      for (const auto& n : was)
        if (std::find(is.begin(), is.end(), n) == is.end()) off += " " + n;
      const std::string both = on.empty() || off.empty() ? "" : "; ";
      line += " (" + (on.empty() ? "" : "on:" + on) + both + (off.empty() ? "" : "off:" + off) + ")";
    }
    out.push_back(line);
  }
  return out;
}

int set(db::Attachment& crm, const std::string& crmName, const Args& args, std::ostream& out, std::ostream& err) {
  const int id = configId(args);
  const KonfImportView before = existing(crm, crmName, id);
  KonfImportRow row;
  applyConfigOptions(args, row, &before, nameColumn(crm));
  if (row.values().empty()) throw UsageError("nothing to change: give one of the options below");
  checkWarehouses(row, &before, err, "config set");
  checkDataVersionSources(crm, row, &before, args);
  updateKonfImport(crm, id, row);
  makeLogFolder(row);
  const KonfImportView after = existing(crm, crmName, id);
  const auto changed = changes(before, after);
  out << "Configuration " << id << (changed.empty() ? ": nothing changed" : " changed") << "\n";
  for (const std::string& c : changed) out << "  " << c << "\n";
  if (auto c = readConfiguration(crm, id); c && (c->lock || c->flaggedRunning))
    out << "An import of it is running: the change applies from its next run.\n";
  return kExitOk;
}

int remove(db::Attachment& crm, const std::string& crmName, const Args& args, std::ostream& out) {
  const int id = configId(args);
  const KonfImportView row = existing(crm, crmName, id);
  if (auto c = readConfiguration(crm, id); c && c->lock && !args.has("force"))
    throw HostError(busyText(id, crmName, *c->lock, checkLockHolder(*c->lock, kDefaultLeaseTimeout)) +
                    " 'config remove --force' removes the configuration all the same.");
  deleteKonfImport(crm, id);
  out << "Removed configuration " << id << " (" << configurationName(row, nameColumn(crm)) << ").";
  if (const std::string dir = row.text("KATALOG1"); !dir.empty())
    out << " The records of its runs stay in " << dir << ";";
  out << " what it imported stays in the CRM.\n";
  return kExitOk;
}

int config(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  return guarded(err, "config", [&] {
    if (words.empty()) throw UsageError("missing what to do: list, show, set or remove");
    const std::string what = words.front();
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    std::vector<OptionSpec> specs{{"user"}, {"password"}, {"password-file"}};
    if (what == "list") {
      specs.push_back({"json", false});
    } else if (what == "show") {
      specs.insert(specs.end(), {{"config"}, {"json", false}});
    } else if (what == "set") {
      specs.push_back({"config"});
      const auto more = configOptionSpecs();
      specs.insert(specs.end(), more.begin(), more.end());
    } else if (what == "remove") {
      specs.insert(specs.end(), {{"config"}, {"force", false}});
    } else {
      throw UsageError("unknown 'config " + what + "': use list, show, set or remove");
    }
    Args args(rest, specs);
    args.expectPositional(1, "the CRM database (CRM_DB)");
    const std::string& crmName = args.positional()[0];
    if (what != "list") configId(args);  // a missing id is a wrong command line before anything is opened
    if (args.value("password-file") == "-" && args.value("source-password-file") == "-")
      throw UsageError("only one password can come from standard input");
    if (what == "set") refuseSourcePasswordArguments(args);
    auto crm = openCrmDatabase(crmName, loginOption(args));
    if (what == "list") return list(*crm, args, out);
    if (what == "show") return show(*crm, crmName, args, out);
    if (what == "set") return set(*crm, crmName, args, out, err);
    return remove(*crm, crmName, args, out);
  });
}

const std::string kConfigHelp =
    std::string(
        "The import configurations of CRM_DB (KONFIMPORT rows):\n"
        "\n"
        "  config list CRM_DB [--json]\n"
        "      one line each: id, name, active, source, warehouses, what it imports\n"
        "  config show CRM_DB --config ID [--json]\n"
        "      every setting, the option bits by name (on or off), the source password\n"
        "      never\n"
        "  config set CRM_DB --config ID [options]\n"
        "      changes the settings the options name, as add-config takes them, and says\n"
        "      what changed; warehouses are checked against the source, and a data\n"
        "      version another configuration uses with another source is refused\n"
        "      (--same-source-as ID: the two sources are one)\n"
        "  config remove CRM_DB --config ID [--force]\n"
        "      removes the configuration (not while an import of it runs, unless --force);\n"
        "      what it imported stays in the CRM, the records of its runs in its log folder\n"
        "\n"
        "A configuration's name is the CRM's own name column of KONFIMPORT (OPIS or\n"
        "NAZWA) where it has one (--name sets it); otherwise it goes by its source and\n"
        "warehouses.\n"
        "\n"
        "Options of config set:\n") +
    kConfigOptionsHelp +
    "  --user U, --password-file F  login for a server CRM database (or KERV_DB_USER /\n"
    "                            KERV_DB_PASSWORD); F's first line, - for standard input\n"
    "\n"
    "Exit codes: 0 done, 1 the database or the configuration cannot be used (the\n"
    "answer names why), 2 wrong command line.\n";

}  // namespace

const Command kConfigCommand{"config", "config list|show|set|remove CRM_DB [--config ID] [options]",
                             "list, show, change or remove import configurations", kConfigHelp.c_str(), config};

}  // namespace kerv::host
