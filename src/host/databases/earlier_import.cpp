/*
 * Fills a CRM with records paired to source ids that the source does not hold, as an earlier
 * import leaves them after deletions in the source. The helpers read the source's highest ids and
 * its latest invoice date, each in its own short transaction. addEarlierImport then prepares its
 * insert statements on one CRM transaction and pairs every inserted record in IMPEKSP through the
 * pair lambda. It commits once, at the end.
 */
#include "host/databases/earlier_import.h"

#include "db/query.h"
#include "db/transaction.h"
#include "platform/cp1250.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kerv::host {

namespace {

// coalesce makes an empty table give 0, so the made-up ids then start at 1001.
std::int64_t highestId(db::Attachment& source, const std::string& table) {
  db::Transaction tr(source);
  db::Query q(source, tr, "select coalesce(max(ID), 0) from " + table);
  q.open();
  return q.fieldAt(0).asInt64();
}

/// The issue date of the source's latest sales invoice; today without one.
DateTime latestInvoiceDate(db::Attachment& source) {
  db::Transaction tr(source);
  db::Query q(source, tr, "select max(DATA_WYSTAWIENIA) from GM_FS");
  q.open();
  // A null max means GM_FS has no rows.
  return q.fieldAt(0).isNull() ? DateTime::today() : q.fieldAt(0).asDateTime();
}

/// Inserts a row with the returned id: "insert ... returning ID".
std::int32_t insertReturningId(db::Query& q) {
  // The RETURNING value is read from the first field after execute.
  q.execute();
  return q.fieldAt(0).asInt();
}

}  // namespace

EarlierImport addEarlierImport(db::Attachment& crm, db::Attachment& source, int version, double scale) {
  // About 10 per unit of scale, rounded, and never fewer than 2: scale 0.05 gives 2, scale 3.4
  // gives 34.
  const int n = std::max(2, static_cast<int>(std::lround(10 * scale)));
  const std::int64_t lastGood = highestId(source, "GM_TOWARY");
  const std::int64_t lastContact = highestId(source, "R3_CONTACTS");
  // Receipts and issues share one id range, above the higher of the two tables.
  const std::int64_t lastDocument = std::max(highestId(source, "GM_PZ"), highestId(source, "GM_WZ"));
  const std::int64_t lastRegister = highestId(source, "R3_ACCOUNT_DOCUMENTS");
  const DateTime latest = latestInvoiceDate(source);

  db::Transaction tr(crm);
  db::Query good(crm, tr,
                 "insert into TOWAR (INDEKS, SKROTNAZWY, NAZWA, IDODDZIALU, IDOPERATORA, DATAWPISU) "
                 "values (:INDEKS, :INDEKS, :NAZWA, 1, 1, current_timestamp) returning ID");
  db::Query contractor(crm, tr,
                       "insert into KONTRAHENT (SKROTNAZWY, PELNANAZWA, IDODDZIALU, IDMANAGERA, MANAGER, "
                       "IDOPERATORA, DATAWPISU) values (:SKROT, :NAZWA, 1, 1, 'Administrator', 1, "
                       "current_timestamp) returning ID");
  db::Query invoice(crm, tr,
                    "insert into FAKHEAD (IDODDZIALU, IDTYPU, NUMER_STR, NAZWA, DATADOKUMENTU, IDKONTRAHENTA, "
                    "IDOPERATORA, NETTO, VAT) values (1, 2, :NUMER, :NAZWA, :DATA, :KONTRAHENT, 1, 100, 23) "
                    "returning ID");
  // IDTABELI and IDTABELIOUT get the same table number, and the source system is always 10.
  db::Query pairing(crm, tr,
                    "insert into IMPEKSP (IDTABELI, IDLICZ, IDTABELIOUT, IDOUT, NUMERDOK, IDSYSTEMOUT, WERSJAZRODLA) "
                    "values (:T, :ID, :T, :IDOUT, :NUMERDOK, 10, :V)");
  // Receipts (type 3) and issues (type 0) of today: inside any import period.
  db::Query document(crm, tr,
                     "insert into MAGHEAD (IDTYPU, DATA, NUMER_STR) "
                     "values (:TYP, current_timestamp, :NUMER) returning ID");
  // Writes one IMPEKSP row for a CRM record, tying its new id to a source id and a document code
  // under `version`. Every record made below goes through it, except the deleted contractor
  // itself.
  auto pair = [&](int table, std::int32_t id, const std::string& sourceId, const std::string& code) {
    pairing.param("T").setInt(table);
    pairing.param("ID").setInt(id);
    pairing.param("IDOUT").setText(sourceId);
    pairing.param("NUMERDOK").setText(code);
    pairing.param("V").setInt(version);
    pairing.execute();
  };

  EarlierImport made;
  // Shared by the loop and the invoice of the deleted contractor, so both are counted in
  // made.invoices.
  auto addInvoice = [&](std::int32_t contractorId, const std::string& name, DateTime date, const std::string& sourceId,
                        const std::string& number) {
    invoice.param("NUMER").setText(number);
    invoice.param("NAZWA").setText(name);
    invoice.param("DATA").setDateTime(date);
    invoice.param("KONTRAHENT").setInt(contractorId);
    pair(4, insertReturningId(invoice), sourceId, number);
    ++made.invoices;
  };
  for (int i = 1; i <= n; ++i) {
    const std::string index = "WYC-" + std::to_string(90000 + i);
    good.param("INDEKS").setText(index);
    good.param("NAZWA").setText(utf8ToCp1250("Towar wycofany z oferty nr ") + std::to_string(i));
    // Source id lastGood + 1000 + i lies above every GM_TOWARY id, so the pairing points at
    // nothing in the source.
    pair(42, insertReturningId(good), std::to_string(lastGood + 1000 + i), index);
    ++made.goods;

    const std::string shortName = utf8ToCp1250("ZLIKWIDOWANA FIRMA ") + std::to_string(i);
    contractor.param("SKROT").setText(shortName);
    contractor.param("NAZWA").setText(utf8ToCp1250("Zlikwidowana Firma Handlowa nr ") + std::to_string(i) +
                                      " Sp. z o.o.");
    const std::int32_t contractorId = insertReturningId(contractor);
    pair(25, contractorId, std::to_string(lastContact + 1000 + i), "K/" + std::to_string(90000 + i));
    ++made.contractors;

    // Odd i make receipts (type 3, "PZ"), even i make issues (type 0, "WZ").
    const bool receipt = i % 2 == 1;
    const std::string number = (receipt ? "PZ/" : "WZ/") + std::to_string(90000 + i);
    document.param("TYP").setInt(receipt ? 3 : 0);
    document.param("NUMER").setText(number);
    // The source id carries the prefix: with GM_PZ and GM_WZ empty, i = 1 gives "PZ1001".
    pair(79, insertReturningId(document), (receipt ? "PZ" : "WZ") + std::to_string(lastDocument + 1000 + i), number);
    ++made.warehouseDocuments;

    // Days back are (i * 29) mod 330, so dates fall up to 329 days before the latest invoice: i =
    // 12 gives 348 mod 330 = 18 days back.
    addInvoice(contractorId, shortName, latest + -static_cast<double>((i * 29) % 330),
               std::to_string(lastRegister + 1000 + i), "FV/" + std::to_string(90000 + i) + "/WYC");
  }

  // An invoice of a contractor that a CRM user deleted: the removal of such
  // invoices before the headers takes it.
  contractor.param("SKROT").setText(utf8ToCp1250("USUNIĘTY KLIENT"));
  contractor.param("NAZWA").setText(utf8ToCp1250("Klient usunięty w CRM"));
  // This contractor is not paired in IMPEKSP and not counted in made.contractors; only its invoice
  // is paired.
  const std::int32_t deleted = insertReturningId(contractor);
  db::Query markDeleted(crm, tr, "update KONTRAHENT set USUNIETY = 1 where ID = :ID");
  markDeleted.param("ID").setInt(deleted);
  markDeleted.execute();
  // Register id n + 1 follows those used in the loop, so no two invoice pairings share a source
  // id.
  addInvoice(deleted, utf8ToCp1250("USUNIĘTY KLIENT"), latest + -10.0, std::to_string(lastRegister + 1000 + n + 1),
             "FV/" + std::to_string(90000 + n + 1) + "/WYC");
  tr.commit();
  return made;
}

}  // namespace kerv::host
