/*
 * Lists the tables and columns that the import phases rely on in an ERP source and its
 * configuration database, and strips a Firebird database down to them. sourceContract and
 * configContract return fixed lists built once; narrowToContract takes such a list, adds the
 * columns stored procedures depend on, and removes every other column of each user table. A table
 * that would lose all its columns is dropped whole. Before a column or table goes, the objects
 * that would block its removal are dropped first: foreign keys of other tables onto affected keys,
 * then the keys, then indexes, then triggers. Catalogue reads go through rows, which reads each
 * result in full before any DDL runs.
 */
#include "host/databases/source_contract.h"

#include "db/query.h"
#include "db/script.h"
#include "db/transaction.h"

#include <algorithm>
#include <set>
#include <utility>

namespace kerv::host {

// The columns the phases' source statements read, join and filter on: what
// every source is known to have. GM_KZ's link to its invoice and its
// correction date are not among them; the invoice headers use them only where
// the source's catalogue shows them.
const std::vector<ContractTable>& sourceContract() {
  // Built on the first call only; the returned reference stays valid for the life of the program.
  // Names are upper case, matching the trimmed catalogue names that narrowToContract compares them
  // with.
  static const std::vector<ContractTable> tables = {
      {"CRM_OS_PERSONS",
       {"CONTACT_ID", "ID"}},
      {"CRM_RESPONSIBILITIES",
       {"OS_PERSON_ID", "RESP_ID"}},
      {"GM_BLOB",
       {"ID", "TEKST"}},
      {"GM_FS",
       {"DATAREJESTRACJI", "DATA_PLATNOSCI", "DATA_SPRZEDAZY", "DATA_WYSTAWIENIA", "ID", "ID_AKWIZYTORA",
        "ID_ODBIORCY", "ID_PLATNIKA", "KOD", "KOD_ODBIORCY", "KOD_PLATNIKA", "MAGAZYNOWY", "MAGNUM",
        "MIEJSCOWOSC_ODBIORCY", "MIEJSCOWOSC_PLATNIKA", "NAZWA_PELNA_ODBIORCY", "NAZWA_PELNA_PLATNIKA",
        "NAZWA_SKROCONA_PLATNIKA", "NAZWA_SPOSOBU_PLATNOSCI", "NIP_PLATNIKA", "NR", "NRDOMU_ODBIORCY",
        "NRDOMU_PLATNIKA", "NRLOKALU_ODBIORCY", "NRLOKALU_PLATNIKA", "NUMER", "PANSTWO_PLATNIKA",
        "PLN_KWOTA_VAT", "PLN_WARTOSC_NETTO", "RODZAJ_RABATU", "SYGNATURA", "ULICA_ODBIORCY", "ULICA_PLATNIKA",
        "UWAGI"}},
      {"GM_FSPOZ",
       {"CENA_KATALOGOWA", "CENA_SP_PLN_NETTO", "ID_GLOWKI", "ID_POZYCJI_KOREKTY", "ID_TOWARU", "ILOSC", "LP",
        "NAZWA_ORYGINALNA", "STAWKA", "UWAGI"}},
      {"GM_FZ",
       {"DATAREJESTRACJI", "DATA_OTRZYMANIA_FAKTURY", "DATA_PLATNOSCI", "DATA_WYSTAWIENIA", "ID", "ID_DOSTAWCY",
        "KOD", "KOD_DOSTAWCY", "MAGAZYNOWY", "MAGNUM", "MIEJSCOWOSC_DOSTAWCY", "NAZWA_PELNA_DOSTAWCY",
        "NAZWA_SKROCONA_DOSTAWCY", "NAZWA_SPOSOBU_PLATNOSCI", "NIP_DOSTAWCY", "NR", "NRDOMU_DOSTAWCY",
        "NRLOKALU_DOSTAWCY", "NUMER", "PANSTWO_DOSTAWCY", "PLN_KWOTA_VAT_PO", "PLN_WARTOSC_NETTO_PO",
        "SYGNATURA", "ULICA_DOSTAWCY", "UWAGI"}},
      {"GM_FZPOZ",
       {"CENA_ZAKUPU_NETTO_PO", "ID_GLOWKI", "ID_POZYCJI_KORYGUJACEJ", "ID_TOWARU", "ILOSC_PO", "LP",
        "NAZWA_ORYGINALNA", "STAWKA_ZAKUPU_PO", "UWAGI"}},
      {"GM_GENCEN",
       {"DATAZMIANY", "ID"}},
      {"GM_GENCENPOZ",
       {"CENA_SPRZ_NETTO_PLN", "IDCENY", "ID_GLOWKI", "ID_TOWARU"}},
      {"GM_GRUPYT",
       {"ID", "NAZWA"}},
      {"GM_KONTRAHENCI",
       {"IDK", "MAXDLUG", "RCENY", "RRABAT", "SPOSOB_ZAP"}},
      {"GM_KS",
       {"DATAREJESTRACJI", "DATA_KOREKTY", "DATA_PLATNOSCI", "DATA_WYSTAWIENIA", "ID", "ID_AKWIZYTORA",
        "ID_FAKTURY", "ID_ODBIORCY", "ID_PLATNIKA", "KOD", "KOD_ODBIORCY", "KOD_PLATNIKA", "MAGAZYNOWY",
        "MAGNUM", "MIEJSCOWOSC_ODBIORCY", "MIEJSCOWOSC_PLATNIKA", "NAZWA_PELNA_ODBIORCY", "NAZWA_PELNA_PLATNIKA",
        "NAZWA_SKROCONA_PLATNIKA", "NAZWA_SPOSOBU_PLATNOSCI", "NIP_PLATNIKA", "NR", "NRDOMU_ODBIORCY",
        "NRDOMU_PLATNIKA", "NRLOKALU_ODBIORCY", "NRLOKALU_PLATNIKA", "NUMER", "PANSTWO_PLATNIKA",
        "PLN_KWOTA_VAT_PO", "PLN_KWOTA_VAT_PRZED", "PLN_WARTOSC_NETTO_PO", "PLN_WARTOSC_NETTO_PRZED",
        "SYGNATURA", "ULICA_ODBIORCY", "ULICA_PLATNIKA", "UWAGI"}},
      {"GM_KSPOZ",
       {"CENA_KATALOGOWA_PO", "CENA_KATALOGOWA_PRZED", "CENA_SP_PLN_NETTO_PO", "CENA_SP_PLN_NETTO_PRZED",
        "ID_GLOWKI", "ID_TOWARU", "ILOSC_PO", "ILOSC_PRZED", "LP", "NAZWA_ORYGINALNA", "STAWKA_PO", "UWAGI"}},
      {"GM_KZ",
       {"DATAREJESTRACJI", "DATA_OTRZYMANIA_FAKTURY", "DATA_PLATNOSCI", "DATA_WYSTAWIENIA", "ID", "ID_DOSTAWCY",
        "KOD", "KOD_DOSTAWCY", "MAGAZYNOWY", "MAGNUM", "MIEJSCOWOSC_DOSTAWCY", "NAZWA_PELNA_DOSTAWCY",
        "NAZWA_SKROCONA_DOSTAWCY", "NAZWA_SPOSOBU_PLATNOSCI", "NIP_DOSTAWCY", "NR", "NRDOMU_DOSTAWCY",
        "NRLOKALU_DOSTAWCY", "NUMER", "PANSTWO_DOSTAWCY", "PLN_KWOTA_VAT_PO", "PLN_KWOTA_VAT_PRZED",
        "PLN_WARTOSC_NETTO_PO", "PLN_WARTOSC_NETTO_PRZED", "SYGNATURA", "ULICA_DOSTAWCY", "UWAGI"}},
      {"GM_KZPOZ",
       {"CENA_ZAK_NETTO_PO", "CENA_ZAK_NETTO_PRZED", "ID_GLOWKI", "ID_POZYCJI_KORYGUJACEJ", "ID_TOWARU",
        "ILOSC_PO", "ILOSC_PRZED", "LP", "NAZWA_ORYGINALNA", "STAWKA_ZAKUPU_PO", "UWAGI"}},
      {"GM_MAGAZYN",
       {"CENA_ZAKUPU", "ID_TOWAR", "ILOSC", "MAGNUM"}},
      {"GM_MAGAZYNY",
       {"ARCHIWALNY", "ID", "NAZWA", "NUMER"}},
      {"GM_MIARY",
       {"ID", "SKROT"}},
      {"GM_PZ",
       {"DATA_WYSTAWIENIA", "ID", "ID_DOSTAWCY", "ID_FZ", "KOD", "KWOTA_VAT_ZAKUPU_PO", "MAGNUM", "NR", "NUMER",
        "UWAGI", "WARTOSC_NETTO_ZAKUPU_PO"}},
      {"GM_PZPOZ",
       {"CENA_ZAKUPU_PO", "ID", "ID_GLOWKI", "ID_TOWARU", "ILOSC_PO", "LP", "STAWKA_ZAKUPU_PO", "UWAGI"}},
      {"GM_RABATY",
       {"ID", "RABAT1", "TYP"}},
      {"GM_RYSUNKI",
       {"ID", "OBRAZ"}},
      {"GM_SPOSOBY_ZAP",
       {"ID", "NAZWA"}},
      {"GM_TOWARY",
       {"ARCHIWALNY", "GRUPA", "ID", "ID_TOWARU", "JEDNOSTKA", "KOD_KRESKOWY", "NAZWA", "PKWIU", "RABAT",
        "RYSUNEK", "SKROT", "SKROT2", "STANMIN", "STAWKAVAT", "UWAGI", "WAGAB"}},
      {"GM_WZ",
       {"DATA_WYSTAWIENIA", "ID", "ID_FS", "ID_PLATNIKA", "KOD", "MAGNUM", "NR", "NUMER", "PLN_KWOTA_VAT",
        "PLN_WARTOSC_NETTO", "TYP_DOK_MAGAZYNOWEGO", "UWAGI"}},
      {"GM_WZPOZ",
       {"CENA_KATALOGOWA", "CENA_SP_PLN_ALT_PO", "ID", "ID_GLOWKI", "ID_TOWARU", "ILOSC_PO", "ILOSC_ZAREZ",
        "KURS_WALUTY_CENY_KATALOGOWEJ_PO", "LP", "STAWKA_SPRZEDAZY_PO", "UWAGI"}},
      {"R3_ACCOUNT_DOCUMENTS",
       {"DOCUMENT_DATE", "DOCUMENT_NUMBER", "DOC_ID", "DOC_KIND_ID", "ID"}},
      {"R3_CONTACTS",
       {"APARTMENT_NUMBER", "ARCHIWALNY", "BUILDING_NUMBER", "CANVASSER", "CONTACT_TYPE", "COUNTRY", "C_DATE",
        "DELIVERER", "DESCRIPTION_ID", "FULL_NAME", "GMINA", "GROUP_ID", "ID", "PLACE", "POCZTA", "POWIAT",
        "PROVINCE", "PURCHASER", "SHORT_NAME", "STREET", "TAXID", "ZIPCODE"}},
      {"R3_CONTACTS_CRM",
       {"CONTACT_ID", "LEAD_SOURCE_ID", "PRIVATE", "RESPONSIBILITY_ID"}},
      {"R3_CONTACTS_FIRMS",
       {"CONTACT_ID", "REGON"}},
      {"R3_CONTACTS_WORKERS",
       {"CONTACT_ID", "ID", "IMIE_PIERWSZE", "NAZWA_WYSWIETLANA", "NAZWISKO"}},
      {"R3_CONTACT_BUSINESS",
       {"ID", "JOB_TITLE"}},
      {"R3_CONTACT_GROUPS",
       {"ID", "NAME"}},
      {"R3_CONTACT_PHONES",
       {"CONTACT_ID", "ID", "NUMBER", "PERSON_ID", "TYPE_ID"}},
      {"R3_CONTACT_WEB_ADDRESSES",
       {"ADDRESS", "CONTACT_ID", "DEFAULT_ADDRESS", "PERSON_ID", "TYPE_ID"}},
      {"R3_DESCRIPTIONS",
       {"CONTENT", "ID"}},
      {"R3_EXT_TYPES",
       {"ID", "NAME"}},
      {"R3_KOMPENSATY",
       {"DOC_NUM_FULL", "ID"}},
      {"R3_PERSONS",
       {"APARTMENT_NUMBER", "BUILDING_NUMBER", "BUSINESS_ID", "CONTACT_ID", "COUNTRY", "FIRSTNAME", "ID",
        "PERSONAL_NUMBER", "PLACE", "PROVINCE", "SEX", "STREET", "SURNAME", "TAXID", "ZIPCODE"}},
      {"R3_SETTLEMENT",
       {"ACCOUNT_DOC_ID_MAIN", "AMOUNT_PLN", "ID", "IS_CURR_DIFF", "OPERATION_DATE"}},
      {"R3_SETTLE_PAYMENT",
       {"ID", "ID_KOMPENSATY"}},
      {"R3_SP_PLATNOSCI",
       {"ID_ROZRACHUNKU", "NAZWA_SPOSOBU_ZAPLATY"}},
  };
  return tables;
}

// Same shape as sourceContract, for the configuration database; a single table is read there.
const std::vector<ContractTable>& configContract() {
  // "SELECT * FROM STAWKI": the phase reads the rate's id and value.
  static const std::vector<ContractTable> tables = {{"STAWKI", {"ID", "WARTOSC"}}};
  return tables;
}

namespace {

using Column = std::pair<std::string, std::string>;  // table, column

// Reads every row's first `columns` fields as text in a transaction of its own, committed
// afterwards. The whole result is in memory before it returns, so callers can run DDL while
// looping over it without an open cursor on the catalogue.
std::vector<std::vector<std::string>> rows(db::Attachment& db, const std::string& sql, std::size_t columns) {
  db::Transaction tr(db);
  db::Query q(db, tr, sql);
  q.open();
  std::vector<std::vector<std::string>> out;
  for (; !q.eof(); q.next()) {
    std::vector<std::string> r;
    for (std::size_t i = 0; i < columns; ++i) r.push_back(q.fieldAt(i).asText());
    out.push_back(std::move(r));
  }
  tr.commit();
  return out;
}

// Turns a catalogue name into an SQL string literal for the WHERE and IN clauses below; names are
// compared as stored, so they must already be trimmed.
std::string quoted(const std::string& name) { return "'" + name + "'"; }

}  // namespace

// Every non-system table that is not a view is visited in name order; columns not in `contract`
// and not used by a stored procedure are dropped.
void narrowToContract(db::Attachment& db, const std::vector<ContractTable>& contract) {
  // (table, column) pairs to keep; a set so duplicates from the contract and the dependency query
  // merge.
  std::set<Column> keep;
  for (const ContractTable& t : contract)
    for (const std::string& c : t.columns) keep.emplace(t.name, c);
  // Dependent type 5 with depended-on type 0 selects the table columns stored procedures use;
  // dropping them would fail while the procedure exists, so they are kept even when the contract
  // omits them.
  for (const auto& r : rows(db,
                            "SELECT TRIM(RDB$DEPENDED_ON_NAME), TRIM(RDB$FIELD_NAME) FROM RDB$DEPENDENCIES "
                            "WHERE RDB$DEPENDENT_TYPE = 5 AND RDB$DEPENDED_ON_TYPE = 0 AND RDB$FIELD_NAME IS NOT NULL",
                            2))
    keep.emplace(r[0], r[1]);

  // Each statement runs as a one-statement script, hence the terminator appended to it.
  auto ddl = [&db](const std::string& statement) { db::runScript(db, statement + ";\n"); };
  // The foreign keys of other tables that lean on the keys `keys` selects (by U, the key's constraint row).
  auto dropForeignKeysOnto = [&](const std::string& keys) {
    for (const auto& fk : rows(db,
                               "SELECT TRIM(C.RDB$RELATION_NAME), TRIM(C.RDB$CONSTRAINT_NAME) FROM RDB$REF_CONSTRAINTS R "
                               "JOIN RDB$RELATION_CONSTRAINTS C ON C.RDB$CONSTRAINT_NAME = R.RDB$CONSTRAINT_NAME "
                               "JOIN RDB$RELATION_CONSTRAINTS U ON U.RDB$CONSTRAINT_NAME = R.RDB$CONST_NAME_UQ WHERE " +
                                   keys,
                               2))
      ddl("ALTER TABLE " + fk[0] + " DROP CONSTRAINT " + fk[1]);
  };

  // Views are excluded by RDB$VIEW_BLR, and a NULL system flag counts as user.
  const auto tables = rows(db,
                           "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
                           "AND RDB$VIEW_BLR IS NULL ORDER BY RDB$RELATION_NAME",
                           1);
  for (const auto& t : tables) {
    const std::string& table = t[0];
    std::vector<std::string> drop, all;
    // Columns come in their position order, so `drop` keeps that order in the ALTER below.
    for (const auto& c : rows(db,
                              "SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = " +
                                  quoted(table) + " ORDER BY RDB$FIELD_POSITION",
                              1)) {
      all.push_back(c[0]);
      if (!keep.count({table, c[0]})) drop.push_back(c[0]);
    }
    // A table whose columns are all kept is left untouched, including its keys and triggers.
    if (drop.empty()) continue;
    // Nothing of the table remains, so the table goes instead of its columns; its own keys and
    // indexes go with it.
    if (drop.size() == all.size()) {
      // Foreign keys from the table onto itself are excluded, since DROP TABLE removes them along
      // with the table; only other tables' references must be cleared first.
      dropForeignKeysOnto("U.RDB$RELATION_NAME = " + quoted(table) + " AND C.RDB$RELATION_NAME <> " + quoted(table));
      ddl("DROP TABLE " + table);
      continue;
    }
    // The dropped columns as a quoted, comma-separated IN list, e.g. drop = {OPIS, KOD} gives
    // "'OPIS', 'KOD'".
    std::string list;
    for (const auto& c : drop) list += (list.empty() ? "" : ", ") + quoted(c);
    // Keys and indexes over a column that goes, and the triggers reading it.
    for (const auto& k : rows(db,
                              "SELECT DISTINCT TRIM(C.RDB$CONSTRAINT_NAME) FROM RDB$RELATION_CONSTRAINTS C JOIN "
                              "RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME WHERE C.RDB$RELATION_NAME = " +
                                  quoted(table) + " AND S.RDB$FIELD_NAME IN (" + list + ")",
                              1)) {
      // Foreign keys onto this constraint, self-references included, are removed before the
      // constraint itself, or dropping it would be refused.
      dropForeignKeysOnto("U.RDB$CONSTRAINT_NAME = " + quoted(k[0]));
      ddl("ALTER TABLE " + table + " DROP CONSTRAINT " + k[0]);
    }
    // Queried after the constraints are gone, so the indexes backing them are no longer listed and
    // only plain indexes over the dropped columns remain.
    for (const auto& i : rows(db,
                              "SELECT DISTINCT TRIM(I.RDB$INDEX_NAME) FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON "
                              "S.RDB$INDEX_NAME = I.RDB$INDEX_NAME WHERE I.RDB$RELATION_NAME = " + quoted(table) +
                                  " AND S.RDB$FIELD_NAME IN (" + list + ")",
                              1))
      ddl("DROP INDEX " + i[0]);
    // Dependent type 2 selects triggers; a trigger reading a dropped column would block the ALTER
    // below.
    for (const auto& tr : rows(db,
                               "SELECT DISTINCT TRIM(RDB$DEPENDENT_NAME) FROM RDB$DEPENDENCIES WHERE "
                               "RDB$DEPENDENT_TYPE = 2 AND RDB$DEPENDED_ON_NAME = " + quoted(table) +
                                   " AND RDB$FIELD_NAME IN (" + list + ")",
                               1))
      ddl("DROP TRIGGER " + tr[0]);
    // One statement drops all the columns: drop = {A, B} on T gives "ALTER TABLE T DROP A, DROP
    // B", and a single column gives "ALTER TABLE T DROP A".
    std::string alter = "ALTER TABLE " + table;
    for (std::size_t i = 0; i < drop.size(); ++i) alter += (i ? ", DROP " : " DROP ") + drop[i];
    ddl(alter);
  }
}

}  // namespace kerv::host
