#include "engine/import_context.h"

#include "db/transaction.h"

#include <stdexcept>

namespace kerv::engine {

std::string SufiksHaka(int indeks) {
  switch (indeks) {
    case HAK_IMPORT: return "";
    case HAK_TOWARY: return "_TOWARY";
    case HAK_STANYMAG: return "_STANYMAG";
    case HAK_KONTRAHENT: return "_KONTRAHENT";
    case HAK_KONTAKTY: return "_KONTAKTY";
    case HAK_FAKHEAD: return "_FAKHEAD";
    case HAK_FAKDETAIL: return "_FAKDETAIL";
    case HAK_FAKWPLATY: return "_FAKWPLATY";
    case HAK_MAGHEAD: return "_MAGHEAD";
    case HAK_MAGDETAIL: return "_MAGDETAIL";
    default: throw std::invalid_argument("no hook has the index " + std::to_string(indeks));
  }
}

DateTime WyznaczDataOd(std::int32_t okresAnalizy, DateTime dzis) {
  if (okresAnalizy < 0) return dzis.date() + static_cast<double>(okresAnalizy);
  const DateTimeParts p = dzis.date().decode();
  const long miesiace = static_cast<long>(p.year) * 12 + (p.month - 1) - okresAnalizy;
  // A look-back beyond the year 1 has no calendar month to start from: the day
  // before the year 1 stands for it, as a look-back of that many days would
  // give, and the phases that must not reach so far back see it as such.
  if (miesiace < 12) return DateTime::encode(1, 1, 1) + -1.0;
  return DateTime::encode(static_cast<int>(miesiace / 12), static_cast<int>(miesiace % 12) + 1, 1);
}

TKontekstImportu::TKontekstImportu(db::TDMIW& crm, db::TDMImport& zrodlo, platform::Handle oknoHosta)
    : Crm(crm), Zrodlo(zrodlo), MetadaneZrodla(zrodlo.dbKervSQL), MetadaneCrm(crm.BazaDanych), Log(oknoHosta) {
  Crm.Transaction.setEndListener(this, [this](bool zatwierdzona) {
    if (zatwierdzona)
      Rekordy.Zatwierdzono();
    else
      Rekordy.Wycofano();
  });
}

TKontekstImportu::~TKontekstImportu() { Crm.Transaction.clearEndListener(this); }

void TKontekstImportu::UstawOpcje(const db::TOpcjeGImp& opcje) {
  Opcje = opcje;
  Log.UstawKatalog(Opcje.KATALOG1);
  Log.UstawLogSzczegolowy(Opcje.LogSzczegolowy);
  Log.UstawIdOddzialu(Opcje.IDODDZIALU);
}

void TKontekstImportu::UtworzZapytania() {
  auto zrodlowe = [this] { return std::make_unique<db::Query>(Zrodlo.dbKervSQL, Zrodlo.KervSQLT); };
  ZapytanieZrodlowe = zrodlowe();
  if (Opcje.MaBazeKonfig)
    ZapytanieKonfiguracji = std::make_unique<db::Query>(Zrodlo.dbKonfigKervSQL, Zrodlo.KonfigKervSQLT);
  ZapytanieKontrahentow = zrodlowe();
  ZapytanieTowarow = zrodlowe();
  ZapytanieRozliczen = zrodlowe();
  ZapytaniePracownikow = zrodlowe();
}

void TKontekstImportu::ZamknijZapytania() {
  for (db::Query* q : {ZapytanieZrodlowe.get(), ZapytanieKontrahentow.get(), ZapytanieTowarow.get(),
                       ZapytanieRozliczen.get()})
    if (q) q->close();
}

std::int32_t TKontekstImportu::hak(const char* przedrostek, const char* slowo, int indeks, std::string& komunikat) {
  db::Query& q = Crm.IBSP_BeforeAfter;
  db::StartTransakcji(Crm.Transaction, "TThImp.Hak");
  q.close();
  q.setSql(std::string("SELECT p.ORESULT, p.OMESSAGE\n") + "FROM " + przedrostek + SufiksHaka(indeks) +
           "(:AIDKONFIMPORT) p");
  q.param("AIDKONFIMPORT").setInt(Opcje.IdKonfImport);
  q.open();
  std::int32_t wynik = 0;
  komunikat.clear();
  if (!q.eof()) {
    komunikat = q.field("OMESSAGE").asText();
    wynik = q.field("ORESULT").asInt();
  }
  q.close();
  db::CommitTransakcji(Crm.Transaction, "TThImp.Hak");
  Log.DodajLog(std::string(slowo) + std::to_string(wynik) + " " + komunikat);
  return wynik;
}

std::int32_t TKontekstImportu::PrzedImportem(int indeks, std::string& komunikat) {
  return hak("SP_ON_BEFORE_I", "Before: ", indeks, komunikat);
}

std::int32_t TKontekstImportu::PoImporcie(int indeks, std::string& komunikat) {
  return hak("SP_ON_AFTER_I", "After: ", indeks, komunikat);
}

}  // namespace kerv::engine
