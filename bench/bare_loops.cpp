/*
 * Reads, for each benchmarked phase, the records that phase would send to the CRM. Each reader
 * runs the phase's own source query in a transaction of its own and maps source ids to CRM ids
 * through the run's cache. It resolves the column positions once, then fills one record per row
 * and keeps or drops it. The header readers set k.fMaxIdFakHead, which the item readers put into
 * their SQL and bind, so headers must be read before their items.
 */
#include "bare_loops.h"

#include "db/query.h"
#include "db/source_module.h"
#include "phases/master/contractors.h"
#include "phases/master/warehouses.h"
#include "phases/trade/invoice_kinds.h"
#include "platform/datetime.h"

#include <cstdint>
#include <utility>

namespace kerv::bench {

namespace {

/// Rows enough for one page to hold every document of the sample data.
constexpr std::int64_t kJednaStrona = 1000000000;

/// Opens a page query of documents as one page from the first document of the
/// run's period on; `doNaglowka`: only up to the highest header id the run read.
void otworzJednaStrone(db::Query& q, const engine::TKontekstImportu& k, bool doNaglowka) {
  // A start id of 0 and the run's start date select the first page; since kJednaStrona rows fit on
  // it, that page covers every document.
  q.param("IdDokumentu").setInt(0);
  q.param("LastImport").setDateTime(k.DataOd);
  // The bound is bound only when asked for and when some header was read; at 0 the parameter stays
  // unset.
  if (doNaglowka && k.fMaxIdFakHead > 0) q.param("fMaxIdFakHead").setInt(k.fMaxIdFakHead);
  q.open();
}

}  // namespace

std::vector<phases::TTowarOpis> RekordyZdjecIOpisow(engine::TKontekstImportu& k) {
  const db::TOpcjeGImp& o = k.Opcje;
  const platform::RtfWriter rtf(o.CzcionkaOpisu ? phases::CzcionkaRtf(*o.CzcionkaOpisu) : platform::RtfFont{});
  std::vector<phases::TTowarOpis> rekordy;
  db::Transaction t(k.Zrodlo.dbKervSQL);
  db::Query q(k.Zrodlo.dbKervSQL, t, phases::kZapytanieZdjecIOpisow);
  q.open();
  const phases::TKolumnyZdjec kol(q);
  for (; !q.eof(); q.next()) {
    phases::TTowarOpis r;
    // A good missing from cache list 0 is skipped.
    if (!k.Cache.Znajdz(0, q.fieldAt(kol.id).asInt64(), r.IdTowaru)) continue;
    // A false return drops the good.
    if (!phases::WypelnijZdjecieIOpis(r, q, kol, o, rtf)) continue;
    rekordy.push_back(std::move(r));
  }
  return rekordy;
}

std::vector<phases::TKontakt> RekordyKontaktow(engine::TKontekstImportu& k) {
  std::vector<phases::TKontakt> rekordy;
  db::Transaction t(k.Zrodlo.dbKervSQL);
  db::Query q(k.Zrodlo.dbKervSQL, t, phases::ZapytanieKontaktow());
  q.open();
  const phases::TKolumnyKontaktu kol(q);
  for (; !q.eof(); q.next()) {
    // Every row is kept, even when the contractor lookup below fails and IdKontrahenta keeps the
    // value the fill gave it.
    phases::TKontakt& r = rekordy.emplace_back();
    phases::WypelnijKontakt(r, q, kol);
    k.Cache.Znajdz(phases::kListaKontrahentow, r.IdKontrahentaZrodla, r.IdKontrahenta);
  }
  return rekordy;
}

phases::TWplaty OtworzSumyRozliczen(engine::TKontekstImportu& k) {
  db::Query& q = *k.ZapytanieRozliczen;
  // Closing first lets the shared query take new SQL even if it is still open from an earlier use.
  q.close();
  // The SQL variant depends on whether a default contractor is set (id above 0).
  q.setSql(phases::TekstSumWplat(k.IdKontrahentaDomyslnego > 0));
  q.open();
  return phases::IndeksWplat(q);
}

std::vector<phases::TFakHead> RekordyNaglowkowFaktur(engine::TKontekstImportu& k) {
  const phases::TWplaty wplaty = OtworzSumyRozliczen(k);
  std::vector<phases::TFakHead> rekordy;
  db::Transaction t(k.Zrodlo.dbKervSQL);
  db::Query q(k.Zrodlo.dbKervSQL, t,
              phases::TekstZapytaniaNaglowkow(phases::ListaIdMagazynow(k), k.IdKontrahentaDomyslnego > 0,
                                              phases::KorektyZakupu(k.MetadaneZrodla), kJednaStrona));
  otworzJednaStrone(q, k, false);
  const phases::TKolumnyNaglowka kol(q);
  // Resetting makes the maximum cover only this read; for example, ids 5, 12 and 9 leave 12.
  k.fMaxIdFakHead = 0;
  for (; !q.eof(); q.next()) {
    phases::TFakHead f;
    f.Resetuj(DateTime::now());
    phases::WypelnijNaglowek(f, q, kol, k.Cache, k.IdKontrahentaDomyslnego, wplaty);
    const std::int64_t id = q.fieldAt(kol.ID).asInt64();
    // The maximum is taken before the skip below, so dropped headers still count toward it.
    if (id > k.fMaxIdFakHead) k.fMaxIdFakHead = static_cast<std::int32_t>(id);
    // A header with no CRM contractor (-1) but with an external payer name is dropped.
    if (f.IdKontrahenta == -1 && !f.KontrahentZew.empty()) continue;
    rekordy.push_back(std::move(f));
  }
  return rekordy;
}

std::vector<phases::TFakDetail> RekordyPozycjiFaktur(engine::TKontekstImportu& k) {
  std::vector<phases::TFakDetail> rekordy;
  db::Transaction t(k.Zrodlo.dbKervSQL);
  db::Query q(k.Zrodlo.dbKervSQL, t,
              phases::TekstZapytaniaPozycji(phases::ListaIdMagazynow(k), k.IdKontrahentaDomyslnego > 0,
                                            k.fMaxIdFakHead, kJednaStrona));
  otworzJednaStrone(q, k, true);
  const phases::TKolumnyPozycji kol(q);
  for (; !q.eof(); q.next()) {
    phases::TFakDetail d;
    // A line whose document id is not in the invoice list is skipped.
    if (!k.Cache.Znajdz(phases::kListaFaktur, q.fieldAt(kol.ID).asInt64(), d.IdHead)) continue;
    phases::WypelnijPozycje(d, q, kol);
    // A failed goods lookup still keeps the line.
    k.Cache.Znajdz(0, q.fieldAt(kol.ID_TOWARU).asInt64(), d.IdTowaru);
    rekordy.push_back(std::move(d));
  }
  return rekordy;
}

std::vector<phases::TFakWplaty> RekordyWplat(engine::TKontekstImportu& k) {
  const phases::TWplaty rozliczone = phases::SumyRozliczen(k);
  std::vector<phases::TFakWplaty> rekordy;
  db::Transaction t(k.Zrodlo.dbKervSQL);
  // The header maximum goes into the SQL text; only the date is bound as a parameter.
  db::Query q(k.Zrodlo.dbKervSQL, t, phases::TekstZapytaniaWplat(k.IdKontrahentaDomyslnego > 0, k.fMaxIdFakHead));
  q.param("LastImport").setDateTime(k.DataOd);
  q.open();
  const phases::TKolumnyWplat kol(q);
  for (; !q.eof(); q.next()) {
    phases::TFakWplaty w;
    w.Resetuj(DateTime::now());
    phases::WypelnijWplate(w, q, kol, k.Cache, rozliczone);
    rekordy.push_back(std::move(w));
  }
  return rekordy;
}

std::vector<phases::TMagHead> RekordyNaglowkowWM(engine::TKontekstImportu& k) {
  std::vector<phases::TMagHead> rekordy;
  db::Transaction t(k.Zrodlo.dbKervSQL);
  db::Query q(k.Zrodlo.dbKervSQL, t, phases::TekstZapytaniaNaglowkowWM(phases::ListaIdMagazynow(k), kJednaStrona));
  otworzJednaStrone(q, k, false);
  const phases::TKolumnyNaglowkaWM kol(q);
  // This is the same field the invoice headers set, so reading warehouse headers overwrites the
  // invoice maximum; invoice items must be read before this call.
  k.fMaxIdFakHead = 0;
  for (; !q.eof(); q.next()) {
    phases::TMagHead& h = rekordy.emplace_back();
    h.Resetuj(DateTime::now());
    phases::WypelnijNaglowekWM(h, q, kol, k.Cache);
    const std::int64_t id = q.fieldAt(kol.ID).asInt64();
    if (id > k.fMaxIdFakHead) k.fMaxIdFakHead = static_cast<std::int32_t>(id);
  }
  return rekordy;
}

std::vector<phases::TMagDetail> RekordyPozycjiWM(engine::TKontekstImportu& k) {
  std::vector<phases::TMagDetail> rekordy;
  db::Transaction t(k.Zrodlo.dbKervSQL);
  db::Query q(k.Zrodlo.dbKervSQL, t,
              phases::TekstZapytaniaPozycjiWM(phases::ListaIdMagazynow(k), k.fMaxIdFakHead, kJednaStrona));
  otworzJednaStrone(q, k, true);
  const phases::TKolumnyPozycjiWM kol(q);
  for (; !q.eof(); q.next()) {
    phases::TMagDetail d;
    phases::WypelnijPozycjeWM(d, q, kol, k.Cache);
    // A line whose document got no CRM id (0 or less) is dropped before the goods lookup.
    if (d.IdDokumentu <= 0) continue;
    k.Cache.Znajdz(0, q.fieldAt(kol.ID_TOWARU).asInt64(), d.IdTowaru);
    rekordy.push_back(std::move(d));
  }
  return rekordy;
}

}  // namespace kerv::bench
