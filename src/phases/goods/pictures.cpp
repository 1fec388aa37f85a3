#include "phases/goods/pictures.h"

#include "db/error.h"
#include "engine/binder.h"
#include "engine/toolkit.h"
#include "phases/goods/goods.h"
#include "platform/cp1250.h"

#include <optional>

namespace kerv::phases {

namespace {

using engine::TKontekstImportu;

constexpr std::size_t kLiczbaWejscSP = 5;

/// The phase's texts with Polish letters, in CP1250.
struct Teksty {
  std::string obaTytul = utf8ToCp1250("Rozpoczynam import zdjęć i opisów do towarów...");
  std::string zdjeciaTytul = utf8ToCp1250("Rozpoczynam import zdjęć towarów...");
  std::string opisyTytul = utf8ToCp1250("Rozpoczynam import opisów do towarów...");
  std::string blednych = utf8ToCp1250(", błędnych: ");
  std::string blad = utf8ToCp1250("Błąd: ");
  std::string tempo = utf8ToCp1250(" rekordów/s");
};
const Teksty& teksty() {
  static const Teksty t;
  return t;
}

struct Liczniki {
  std::int64_t nowe = 0, stare = 0, zaktualizowane = 0, bledne = 0;
  std::int64_t wyslane = 0;  ///< records sent to the procedure
};

std::string liniaLicznikow(const std::string& prefiks, const Liczniki& l) {
  return prefiks + "Nowych: " + std::to_string(l.nowe) + ", starych (bez zmian): " + std::to_string(l.stare) +
         ", zaktualizowanych: " + std::to_string(l.zaktualizowane) + teksty().blednych + std::to_string(l.bledne);
}

}  // namespace

TKolumnyZdjec::TKolumnyZdjec(const db::Query& q)
    : id(idx(q, "ID_TOWARU")), skrot(idx(q, "SKROT")), nazwa(idx(q, "NAZWA")), obraz(idx(q, "OBRAZ")),
      tekst(idx(q, "TEKST")), jestZdjecie(idx(q, "JESTZDJECIE")) {}

std::size_t TKolumnyZdjec::idx(const db::Query& q, const char* nazwa) {
  const int i = q.fieldIndex(nazwa);
  if (i < 0) throw db::DbError(std::string("the pictures query has no column ") + nazwa);
  return static_cast<std::size_t>(i);
}

bool WypelnijZdjecieIOpis(TTowarOpis& t, const db::Query& q, const TKolumnyZdjec& c, const db::TOpcjeGImp& o,
                          const platform::RtfWriter& rtf) {
  bool gotowy = false;
  if (o.ImportOpisow) {
    t.OpisRtf = rtf.document(q.fieldAt(c.tekst).asBlob());
    gotowy = true;
  }
  if (o.ImportZdjec && q.fieldAt(c.jestZdjecie).asInt() == 1) {
    // The blob arrives whole or its read fails, so the copy is never short.
    t.Zdjecie = q.fieldAt(c.obraz).asBlob();
    gotowy = true;
  }
  return gotowy;
}

std::int32_t MaskaAktualizacjiZdjec(std::int32_t maska, bool zdjecia, bool opisy) {
  if (db::bitUstawiony(16, maska)) {
    maska = db::ustawBit(7, maska, true);
    maska = db::ustawBit(8, maska, true);
  }
  if (!zdjecia) maska = db::ustawBit(7, maska, false);
  if (!opisy) maska = db::ustawBit(8, maska, false);
  return maska;
}

platform::RtfFont CzcionkaRtf(const db::TCzcionka& c) { return platform::RtfFont{c.name, c.size, c.style, c.color}; }

std::int32_t ZapiszZdjecieIOpis(db::StoredProc& sp, const TTowarOpis& t, const db::TOpcjeGImp& o) {
  engine::TWiazanie b(sp, kLiczbaWejscSP);
  b.i(t.IdTowaru);             // AIDTOWAR
  b.blobLubNull(t.Zdjecie);    // AZDJECIE: the bytes as they are; NULL without a picture
  b.blob(t.OpisRtf);           // AOPISRTF: an empty text when descriptions are not imported
  b.i(o.IDOPERATORA);          // AIDOPERATORA
  b.i(o.OPCJEAKTUALIZACJI);    // AOPCJE_AKTUALIZACJI
  sp.execute();
  return sp.output("OAKCJA").asInt();
}

void ImportujZdjeciaIOpisy(TKontekstImportu& k) {
  db::TOpcjeGImp& o = k.Opcje;
  if (!o.ImportZdjec && !o.ImportOpisow) return;
  // Kept in the run's options: the phases after this one send the same mask.
  o.OPCJEAKTUALIZACJI = MaskaAktualizacjiZdjec(o.OPCJEAKTUALIZACJI, o.ImportZdjec, o.ImportOpisow);

  const platform::RtfWriter rtf(o.CzcionkaOpisu ? CzcionkaRtf(*o.CzcionkaOpisu) : platform::RtfFont{});
  Liczniki l;
  std::optional<TKolumnyZdjec> c;

  engine::TOpisFazy opis;
  opis.tytul = o.ImportZdjec && o.ImportOpisow ? teksty().obaTytul
               : o.ImportZdjec                 ? teksty().zdjeciaTytul
                                               : teksty().opisyTytul;
  opis.prefiks = "    ";
  opis.przygotuj = [](db::Query& q) {
    q.close();
    if (q.sql() != kZapytanieZdjecIOpisow) q.setSql(kZapytanieZdjecIOpisow);
  };
  // Every good's picture and description at once would take memory in
  // proportion to all of them: each row's are read when the row is handled,
  // in the source transaction that stays open through the phase.
  db::Query& zapytanie = k.Zrodlo.quPytanie;
  zapytanie.setBlobsOnDemand(true);
  struct Przywroc {
    db::Query& q;
    ~Przywroc() { q.setBlobsOnDemand(false); }
  } przywroc{zapytanie};
  opis.poOtwarciu = [&] { c.emplace(k.Zrodlo.quPytanie); };
  // Setting up and opening the query fail as the phase, not as a row.
  opis.zapytanieWZakresieFazy = true;
  opis.bledyFazyZglaszaFaza = true;
  // One transaction for the whole phase, no progress steps.
  opis.wierszyNaCommit = 0;
  opis.krokPostepu = false;
  opis.separatorWyjatku = "\r\n";
  opis.podsumowanie = [&](const engine::TWynikFazy& w) {
    // The pass and the run are the same here.
    k.Log.DodajLog(liniaLicznikow("    ", l));
    k.Log.DodajLog(liniaLicznikow("", l));
    engine::DodajLinieTempa(k, l.wyslane, w.ms, teksty().tempo);
  };

  engine::WykonajFaze(k, k.Zrodlo.quPytanie, opis, [&](db::Query& q) {
    TTowarOpis t;
    t.Skrot = q.fieldAt(c->skrot).asText();
    t.NazwaTowaru = q.fieldAt(c->nazwa).asText();
    t.IdTowaru = ImportujTowary(k, q.fieldAt(c->id).asInt());
    // A failed import of the good has rolled back and stopped the run.
    if (k.Zatrzymano()) return false;
    if (t.IdTowaru <= 0) return true;

    if (!WypelnijZdjecieIOpis(t, q, *c, o, rtf)) {
      // Descriptions off and the good has no picture: the error text stays empty.
      ++l.bledne;
      k.Log.DodajLogSzczegolowy(teksty().blad);
      k.Log.DodajOdrzut("");
      // Only the descriptions being off leaves a good with nothing to send.
      k.Rekordy.Zglos(engine::TRekord::Pominiety("no-picture")
                          .Przyczyna("option=ImportOpisow")
                          .Zrodlo("GM_TOWARY", q.fieldAt(c->id).asText())
                          .Crm(t.IdTowaru)
                          .Nazwa(t.NazwaTowaru));
      return true;
    }

    ++l.wyslane;
    switch (ZapiszZdjecieIOpis(k.Crm.IBSPTZ, t, o)) {
      case ZD_NOWY:
        ++l.nowe;
        k.Log.DodajLogSzczegolowy("DOD: " + t.Skrot);
        break;
      case ZD_ZAKTUALIZOWANY:
        ++l.zaktualizowane;
        k.Log.DodajLogSzczegolowy("AKT: " + t.Skrot);
        break;
      case ZD_BEZ_ZMIAN:
        ++l.stare;
        k.Log.DodajLogSzczegolowy("STA: " + t.Skrot);
        break;
      case ZD_BRAK_TOWARU:
        k.Log.DodajLogSzczegolowy("Brak towaru: " + t.Skrot);
        break;
      default:
        break;  // the CRM's own codes: nothing to count
    }
    return true;
  });
}

}  // namespace kerv::phases
