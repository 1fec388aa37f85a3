#include "engine/run_order.h"

#include "engine/host_messages.h"
#include "platform/cp1250.h"
#include "platform/window.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace kerv::engine {

namespace {

using F = TFazaImportu;

/// One step of a group: the code posted before it and the phases called
/// after the stop test; the working log is saved once after them.
struct Krok {
  std::int64_t kod;
  std::vector<F> fazy;
};

struct Grupa {
  bool (*warunek)(const db::TOpcjeGImp&);
  std::vector<Krok> kroki;
};

const std::vector<Grupa>& kolejnosc() {
  static const std::vector<Grupa> grupy = {
      {[](const db::TOpcjeGImp& o) {
         return o.ImportTowarow || o.ImportDokumentowHandlowych || o.ImportDokumentowWM || o.ImportStanow ||
                o.ArchiwizacjaTowarow;
       },
       {{ETAP_TOWARY, {F::Magazyny}}}},
      {[](const db::TOpcjeGImp& o) { return o.ImportKontaktow; }, {{ETAP_PRACOWNICY, {F::Pracownicy}}}},
      {[](const db::TOpcjeGImp& o) { return o.ArchiwizacjaTowarow; }, {{ETAP_TOWARY, {F::UsunieteTowary}}}},
      {[](const db::TOpcjeGImp& o) { return o.ImportTowarow; }, {{ETAP_TOWARY, {F::Towary}}}},
      {[](const db::TOpcjeGImp& o) { return o.ImportZdjec || o.ImportOpisow; }, {{ETAP_TOWARY, {F::ZdjeciaIOpisy}}}},
      {[](const db::TOpcjeGImp& o) { return o.ImportStanow; }, {{ETAP_STANY, {F::Stany}}}},
      {[](const db::TOpcjeGImp& o) { return o.ImportKontrahentow; }, {{ETAP_KONTRAHENCI, {F::Kontrahenci}}}},
      {[](const db::TOpcjeGImp& o) { return o.ArchiwizacjaKontrahentow; },
       {{ETAP_KONTRAHENCI, {F::UsunieciKontrahenci}}}},
      {[](const db::TOpcjeGImp& o) { return o.ImportKontaktow; }, {{ETAP_KONTAKTY, {F::Kontakty}}}},
      {[](const db::TOpcjeGImp& o) { return o.ImportDokumentowHandlowych; },
       {{ETAP_FAKTURY, {F::FakturyUsunietychKontrahentow, F::NaglowkiFaktur}},
        {ETAP_FAKTURY, {F::PozycjeFaktur}},
        {ETAP_WPLATY, {F::WplatyFaktur}},
        {ETAP_USUNIETE_FAKTURY, {F::FakturySkasowane}}}},
      {[](const db::TOpcjeGImp& o) { return o.ImportDokumentowWM; },
       {{ETAP_DOKUMENTY_WM, {F::UsunieteDokumentyWM}},
        {ETAP_DOKUMENTY_WM, {F::NaglowkiDokumentowWM}},
        {ETAP_POZYCJE_WM, {F::PozycjeDokumentowWM}}}},
  };
  return grupy;
}

}  // namespace

std::string NazwaFazy(TFazaImportu faza) {
  static const std::array<std::string, kLiczbaFaz> nazwy = [] {
    std::array<std::string, kLiczbaFaz> n;
    auto ustaw = [&n](F f, const char* utf8) { n[static_cast<std::size_t>(f)] = utf8ToCp1250(utf8); };
    ustaw(F::Magazyny, "magazyny");
    ustaw(F::Pracownicy, "pracownicy i operatorzy");
    ustaw(F::UsunieteTowary, "archiwizacja towarów");
    ustaw(F::Towary, "towary");
    ustaw(F::ZdjeciaIOpisy, "zdjęcia i opisy towarów");
    ustaw(F::Stany, "stany magazynowe");
    ustaw(F::Kontrahenci, "kontrahenci");
    ustaw(F::UsunieciKontrahenci, "archiwizacja kontrahentów");
    ustaw(F::Kontakty, "osoby kontaktowe");
    ustaw(F::FakturyUsunietychKontrahentow, "faktury usuniętych kontrahentów");
    ustaw(F::NaglowkiFaktur, "nagłówki faktur");
    ustaw(F::PozycjeFaktur, "pozycje faktur");
    ustaw(F::WplatyFaktur, "wpłaty faktur");
    ustaw(F::FakturySkasowane, "usunięte i zmienione faktury");
    ustaw(F::UsunieteDokumentyWM, "usunięte dokumenty magazynowe");
    ustaw(F::NaglowkiDokumentowWM, "nagłówki dokumentów magazynowych");
    ustaw(F::PozycjeDokumentowWM, "pozycje dokumentów magazynowych");
    return n;
  }();
  return nazwy[static_cast<std::size_t>(faza)];
}

const char* KluczFazy(TFazaImportu faza) {
  switch (faza) {
    case F::Magazyny: return "warehouses";
    case F::Pracownicy: return "employees";
    case F::UsunieteTowary: return "removed-goods";
    case F::Towary: return "goods";
    case F::ZdjeciaIOpisy: return "pictures";
    case F::Stany: return "stock";
    case F::Kontrahenci: return "contractors";
    case F::UsunieciKontrahenci: return "removed-contractors";
    case F::Kontakty: return "contacts";
    case F::FakturyUsunietychKontrahentow: return "invoices-of-removed-contractors";
    case F::NaglowkiFaktur: return "invoice-headers";
    case F::PozycjeFaktur: return "invoice-items";
    case F::WplatyFaktur: return "payments";
    case F::FakturySkasowane: return "removed-invoices";
    case F::UsunieteDokumentyWM: return "removed-warehouse-documents";
    case F::NaglowkiDokumentowWM: return "warehouse-document-headers";
    case F::PozycjeDokumentowWM: return "warehouse-document-items";
  }
  return "";
}

void UruchomFaze(TKontekstImportu& k, const TRejestrFaz& rejestr, TFazaImportu faza) {
  k.Rekordy.UstawFaze(KluczFazy(faza));
  if (const TFunkcjaFazy& funkcja = rejestr.Funkcja(faza)) {
    funkcja(k);
    return;
  }
  // Switched on but not part of this program: never let the run pass for a success.
  const std::string tekst = "Brak etapu importu: " + NazwaFazy(faza);
  k.Log.DodajLog(tekst);
  k.Log.ZglosBlad(tekst);
  k.Zatrzymaj();
}

namespace {

/// Lets the reads ahead go however the run order ends.
struct TKoniecOdczytow {
  TOdczytyNaprzod& odczyty;
  ~TKoniecOdczytow() { odczyty.Porzuc(); }
};

/// How many of the phases after the one being called have their queries read
/// ahead: two, so that a short phase in between leaves the read time enough.
constexpr std::size_t kFazNaprzod = 2;

/// Before phase `fazy[i]` is called: the reads of the phases that have run go;
/// the queries of the next phases start being read, each once the phase it is
/// set from has run, unless being read already.
void czytajNaprzod(TKontekstImportu& k, const TRejestrFaz& rejestr, const std::vector<F>& fazy, std::size_t i) {
  const std::size_t koniec = std::min(fazy.size(), i + 1 + kFazNaprzod);
  std::vector<std::size_t> zostaja;
  for (std::size_t j = i; j < koniec; ++j) zostaja.push_back(static_cast<std::size_t>(fazy[j]));
  k.OdczytNaprzod.ZostawTylko(zostaja);
  if (!k.ZapytanieZrodlowe || k.Zatrzymano()) return;
  for (std::size_t j = i + 1; j < koniec; ++j) {
    const TZapytanieNaprzod& zapytanie = rejestr.Zapytanie(fazy[j]);
    if (!zapytanie.ustaw || k.OdczytNaprzod.Czyta(static_cast<std::size_t>(fazy[j]))) continue;
    if (zapytanie.poFazie) {
      const auto zrodlo = std::find(fazy.begin(), fazy.end(), *zapytanie.poFazie);
      if (zrodlo != fazy.end() && static_cast<std::size_t>(zrodlo - fazy.begin()) >= i) continue;  // not run yet
    }
    k.OdczytNaprzod.Zacznij(static_cast<std::size_t>(fazy[j]), *k.ZapytanieZrodlowe,
                            [&](db::Query& q) { zapytanie.ustaw(k, q); });
  }
}

}  // namespace

bool WykonajKolejnosc(TKontekstImportu& k, const TRejestrFaz& rejestr) {
  // The steps of this run, in order, and their phases one after another.
  std::vector<const Krok*> kroki;
  std::vector<F> fazy;
  for (const Grupa& grupa : kolejnosc())
    if (grupa.warunek(k.Opcje))
      for (const Krok& krok : grupa.kroki) {
        kroki.push_back(&krok);
        fazy.insert(fazy.end(), krok.fazy.begin(), krok.fazy.end());
      }

  const TKoniecOdczytow koniec{k.OdczytNaprzod};
  std::size_t i = 0;
  for (const Krok* krok : kroki) {
    platform::postMessage(k.OknoHosta(), KOMUNIKAT_ETAP, krok->kod, 0);
    if (k.Zatrzymano()) return false;
    for (F faza : krok->fazy) {
      czytajNaprzod(k, rejestr, fazy, i++);
      UruchomFaze(k, rejestr, faza);
    }
    k.Log.ZapiszLog(true);
  }
  return true;
}

}  // namespace kerv::engine
