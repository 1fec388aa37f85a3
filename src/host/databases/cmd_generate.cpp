// kerv-import generate: fills a new source database with sample data.
#include "host/cli/commands.h"
#include "host/cli/passwords.h"
#include "host/databases/create_db.h"
#include "host/databases/generator.h"
#include "host/databases/konfimport.h"

#include <cstdio>
#include <iomanip>

namespace kerv::host {

namespace {

int generate(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  return guarded(err, "generate", [&] {
    Args args(words, {{"config-db"}, {"crm-db"}, {"scale"}, {"seed"}, {"end-date"}, {"user"}, {"password"}, {"password-file"}, {"quiet", false}});
    args.expectPositional(1, "the source database (SOURCE_DB)");
    if (!args.has("scale")) throw UsageError("missing --scale N (1: about a thousand goods and contractors)");
    GeneratorOptions options;
    options.scale = args.number("scale", 1);
    if (!(options.scale > 0) || options.scale > 10000) throw UsageError("--scale must be above 0 and at most 10000");
    long long seed = args.integer("seed", 1);
    if (seed < 0) throw UsageError("--seed must not be negative");
    options.seed = static_cast<std::uint64_t>(seed);
    if (args.has("end-date")) {
      auto d = parseDateArgument(args.value("end-date"));
      if (!d || d->value < 1000) throw UsageError("--end-date needs a date such as 2024-06-30");
      options.endDate = d->date();
    }
    const bool quiet = args.has("quiet");
    if (!quiet) options.progress = [&](const std::string& line) { out << "  " << line << "\n" << std::flush; };

    const std::string& sourceName = args.positional()[0];
    const std::string configName = args.value("config-db");
    DbLogin login = loginOption(args);
    openDatabase(sourceName, 3, login).reset();  // says clearly what is wrong with the name or the login
    // A development source: asynchronous writes make loading it several times faster. The
    // mode is taken when the database file is opened, so it is set before the real attachment.
    std::string why;
    if (!setAsyncWrites(sourceName, login, &why))
      err << "kerv-import generate: note: could not switch " << sourceName << " to asynchronous writes (" << why
          << "); generating at the slower pace\n";
    auto source = openDatabase(sourceName, 3, login);
    std::unique_ptr<db::Attachment> config;
    if (!configName.empty()) config = openDatabase(configName, 3, login);

    DateTime end = options.endDate == kZeroDate ? DateTime::today() : options.endDate;
    if (!quiet)
      out << "Generating sample data into " << sourceName << " (scale " << options.scale << ", seed " << options.seed
          << ", documents of the year up to " << formatDateTime("yyyy-mm-dd", end) << ")\n";
    GeneratorSummary s = generateSampleData(*source, config.get(), options);
    if (args.has("crm-db")) {
      auto crm = openDatabase(args.value("crm-db"), 1, login);
      const int operators = addSampleOperators(*crm, *source);
      if (!quiet) out << "CRM operators for the sample employees in " << args.value("crm-db") << ": " << operators << "\n";
    }
    if (!quiet) {
      out << "Rows written:\n";
      for (const auto& [table, rows] : s.rows) out << "  " << std::left << std::setw(26) << table << std::right << std::setw(10) << rows << "\n";
    }
    char line[160];
    std::snprintf(line, sizeof line, "Generated %lld rows in %.1f s (%.0f rows/s)\n", static_cast<long long>(s.totalRows),
                  s.seconds, s.seconds > 0 ? static_cast<double>(s.totalRows) / s.seconds : 0.0);
    out << line;
    return kExitOk;
  });
}

}  // namespace

const Command kGenerateCommand{
    "generate", "generate SOURCE_DB [--config-db CONFIG_DB] [--crm-db CRM_DB] --scale N [--seed S] [--end-date DATE]",
    "fill a new source database with realistic sample data",
    "Fills SOURCE_DB, made by create-source and still empty, with sample data: six\n"
    "warehouses (one archived), price kinds, payment methods in many spellings,\n"
    "employees, contractors and private customers with Polish names and addresses,\n"
    "phones and e-mails (some of them invalid), contact persons, goods with barcodes,\n"
    "descriptions, PNG pictures, price lists and stock lots, and a year of sales and\n"
    "purchase invoices, receipts, corrections, settlements with payments and\n"
    "compensations, and PZ/WZ/RW/MM warehouse documents. With --config-db the\n"
    "configuration database gets the VAT rates (unless it has rates already). The\n"
    "source is switched to asynchronous writes, as suits a development copy.\n"
    "\n"
    "The same seed, scale and end date always give the same data.\n"
    "\n"
    "  --scale N                1: about 1000 goods, 1000 contractors and 4000 documents;\n"
    "                           100: a hundred times that (fractions such as 0.1 allowed)\n"
    "  --seed S                 seed of the data (default 1)\n"
    "  --end-date DATE          last day of the year of documents, yyyy-mm-dd (default today)\n"
    "  --config-db CONFIG_DB    the source's configuration database\n"
    "  --crm-db CRM_DB          also add CRM operators for most of the sample employees\n"
    "                           (some in another letter case, one name twice, some\n"
    "                           employees without one), so that pairing them shows every case\n"
    "  --quiet                  print only the closing line\n"
    "  --user U, --password-file F  login for server databases (F's first line, - for\n"
    "                           standard input; or KERV_DB_USER / KERV_DB_PASSWORD)\n",
    generate};

}  // namespace kerv::host
