#include "phases/trade/removed_invoices.h"

#include "db/error.h"
#include "db/stored_proc.h"
#include "engine/run_order.h"
#include "engine/toolkit.h"
#include "phases/source_system.h"
#include "phases/trade/invoice_kinds.h"
#include "platform/cp1250.h"

#include <initializer_list>
#include <stdexcept>
#include <unordered_set>

namespace kerv::phases {

namespace {

using engine::TKontekstImportu;

constexpr const char* kEtykietaKontrahentow = "TThImp.UsunFakturyUsunietychKontrahentow";
constexpr const char* kEtykieta = "TThImp.UsunFakturySkasowane";

/// The texts of both operations in CP1250.
struct Teksty {
  std::string usuwanieKontrahentow = utf8ToCp1250("Rozpoczynam usuwanie faktur dla usuniętych kontrahentów");
  std::string usunietoKontrahentow = utf8ToCp1250("Usuwanie zakończone, usunięto: ");
  std::string bladKontrahentow = utf8ToCp1250("Wystąpił błąd w czasie usuwania faktur usuniętych kontrahentów!");
  std::string wyjatek = utf8ToCp1250("Wyjątek: ");
  std::string tytul = utf8ToCp1250("Rozpoczynam usuwanie faktur skasowanych lub zmodyfikowanych ...");
  std::string pobrano = "Pobrano dane z Kerv SQL ...";
  std::string rekordow = utf8ToCp1250("Rekordów do analizy za ");
  std::string usunieto = utf8ToCp1250("Usunięto: ");
  std::string przedRokiemJeden = utf8ToCp1250("Okres analizy (OKRESANALIZY = ");
  std::string przedRokiemJedenKoniec = utf8ToCp1250(") zaczyna się przed rokiem 1: faktury nie są usuwane.");
  std::string wyjatek0 = utf8ToCp1250("Wyjątek(0): ");
  std::string wyjatek1 = utf8ToCp1250("Wyjątek(1): ");
  std::string wyjatek1Miesiaca = utf8ToCp1250("Wyjątek(1) ");
  std::string wyjatek2Miesiaca = utf8ToCp1250("Wyjątek(2) ");
};

const Teksty& teksty() {
  static const Teksty t;
  return t;
}

/// The sales kinds of the removal's source lists. Receipts always belong
/// there: the headers leave them out while the CRM lacks the contractor that
/// stands for them, but the receipts imported before are still in the source,
/// and leaving them out here would delete every one of them from the CRM.
std::string rodzajeSprzedazy() { return ListaRodzajowSprzedazy(true); }

std::string rokMiesiac(int rok, int miesiac) {
  return std::to_string(rok) + "." + Dopelnij(std::to_string(miesiac), '0', 2);
}

/// UsunFakturySkasowane: the latest document date, the period, then the month
/// checks, each a source list and a CRM side on the frame.
class UsuwanieSkasowanych {
 public:
  explicit UsuwanieSkasowanych(TKontekstImportu& k) : k_(k) {}

  void wykonaj() {
    if (!k_.ZapytanieZrodlowe) throw std::logic_error("the source queries have not been created for this run");
    const Teksty& t = teksty();
    k_.Log.DodajLog(t.tytul);

    // The latest document date, read once; an error here is the operation's "Wyjątek(0)".
    engine::TOpisFazy daty;
    daty.etykieta = kEtykieta;
    daty.startujTransakcje = false;
    daty.poczatekWyjatku = t.wyjatek0;
    daty.przygotuj = [](db::Query& q) {
      q.close();
      q.setSql(TekstDatDokumentow());
    };
    daty.poOtwarciu = [this, &t] {
      k_.Log.DodajLog(t.pobrano);
      k_.Log.ZapiszLog(true);
    };
    DateTime maxData;  // no document at all: the zero date
    const engine::TStanFazy stan = engine::WykonajPojedynczo(
        k_, *k_.ZapytanieZrodlowe, daty, [&maxData](db::Query& q) { maxData = q.field("MAXDATA").asDateTime(); });
    if (stan != engine::TStanFazy::Zakonczona) return zamknij(false);

    try {
      if (OkresPrzedRokiemJeden(k_.DataOd)) {
        // No month of such a period can be named, so none is compared and nothing deleted.
        k_.Log.DodajLog(t.przedRokiemJeden + std::to_string(k_.Opcje.OKRESANALIZY) + t.przedRokiemJedenKoniec);
      } else {
        const TOkresAnalizy okres = WyznaczOkres(k_.DataOd, maxData, DateTime::today());
        k_.Log.DodajLog("Okres od: " + rokMiesiac(okres.od.rok, okres.od.miesiac) +
                        " do: " + rokMiesiac(okres.do_.rok, okres.do_.miesiac));
        engine::PostepStart(k_, 0, okres.LiczbaMiesiecy());
        // Every month is visited: a month check that failed or saw a stop
        // request has reported it; the ones after it stop at their first source row.
        for (int rok = okres.od.rok; rok <= okres.do_.rok; ++rok) {
          const int od = rok == okres.od.rok ? okres.od.miesiac : 1;
          const int do_ = rok == okres.do_.rok ? okres.do_.miesiac : 12;
          for (int miesiac = od; miesiac <= do_; ++miesiac) {
            const bool ostatni = rok == okres.do_.rok && miesiac == do_;
            sprawdzMiesiac(rok, miesiac, ostatni);
            engine::PostepKrok(k_);
          }
        }
      }
    } catch (const std::exception& e) {
      engine::ZglosWyjatek(k_, t.wyjatek1, e);
      return zamknij(false);
    }
    zamknij(true);
  }

 private:
  void zamknij(bool normalnie) {
    lista_.clear();
    if (!k_.Zatrzymano()) k_.Log.DodajLog(teksty().usunieto + std::to_string(usuniete_));
    if (normalnie) k_.Log.DodajLog("");
  }

  /// One month: the source ids issued in it, then every CRM invoice dated in
  /// it whose source id is not among them deleted, and a commit. While the
  /// CRM side runs, the next month's source ids are read ahead.
  void sprawdzMiesiac(int rok, int miesiac, bool ostatni) {
    const Teksty& t = teksty();
    const std::string okres = rokMiesiac(rok, miesiac);
    db::Query& zrodlo = *k_.ZapytanieZrodlowe;
    lista_.clear();

    engine::TOpisFazy lista;
    lista.etykieta = kEtykieta;
    lista.startujTransakcje = false;
    lista.poczatekWyjatku = t.wyjatek1Miesiaca + okres + " : ";
    lista.przygotuj = [rok, miesiac](db::Query& q) {
      q.close();
      q.setSql(TekstDokumentowMiesiaca(rok, miesiac));
    };
    lista.poOtwarciu = [&] { k_.Log.DopiszDoLogu(t.rekordow + okres + ": " + std::to_string(zrodlo.rowCount())); };
    // A stop request ends the list at its next row: nothing is deleted for the month.
    if (engine::WykonajPojedynczo(k_, zrodlo, lista, [this](db::Query& q) { lista_.insert(q.fieldAt(0).asText()); }) !=
        engine::TStanFazy::Zakonczona)
      return;
    if (!ostatni && !k_.Zatrzymano()) {
      const int nastepnyRok = miesiac == 12 ? rok + 1 : rok, nastepny = miesiac == 12 ? 1 : miesiac + 1;
      k_.OdczytNaprzod.Zacznij(static_cast<std::size_t>(engine::TFazaImportu::FakturySkasowane), zrodlo,
                               [=](db::Query& q) { q.setSql(TekstDokumentowMiesiaca(nastepnyRok, nastepny)); });
    }

    db::StoredProc& usun = k_.Crm.IBSP;
    std::size_t id = 0, idOut = 0, numer = 0;
    engine::TOpisFazy crm;
    crm.etykieta = kEtykieta;
    crm.zapytanieBezposrednio = true;
    crm.wierszyNaCommit = 0;           // the month's deletions are committed together
    crm.wierszeMimoZatrzymania = true;  // the month's list is whole: its comparison goes to the end
    crm.pustaLinia = engine::TPustaLinia::Brak;
    crm.poczatekWyjatku = t.wyjatek2Miesiaca + okres + ": ";
    crm.przygotuj = [&](db::Query& q) {
      usun.setName("USUNFAKTURE");
      usun.clearInputs();
      usun.prepare();
      q.close();
      q.setSql(TekstFakturCrmMiesiaca());
      q.param("IDODDZIALU").setInt(k_.Opcje.IDODDZIALU);
      q.param("WERSJAZRODLA").setInt(k_.Opcje.WERSJAZRODLA);
      q.param("IDSYSTEMOUT").setInt(kIdSystemu);
      q.param("YEAR").setInt(rok);
      q.param("MONTH").setInt(miesiac);
    };
    crm.poOtwarciu = [&] {
      const db::Query& q = k_.Crm.QueryW;
      id = q.fieldPosition("ID");
      idOut = q.fieldPosition("IDOUT");
      numer = q.fieldPosition("NUMERDOK");
    };
    engine::WykonajFaze(k_, k_.Crm.QueryW, crm, [&](db::Query& q) {
      if (lista_.contains(q.fieldAt(idOut).asText())) return;
      usun.input("ID").setInt(q.fieldAt(id).asInt());
      usun.execute();
      ++usuniete_;
      const std::string szczegol = "DEL:  " + okres + "/" + q.fieldAt(id).asText() + "/" + q.fieldAt(numer).asText();
      k_.Log.DodajLogSzczegolowy(szczegol);
      // The month's deletions become durable with its commit.
      k_.Rekordy.ZglosPoZatwierdzeniu(engine::TRekord::Usuniety("source-gone")
                                          .Zrodlo("R3_ACCOUNT_DOCUMENTS", trim(q.fieldAt(idOut).asText()))
                                          .Crm(q.fieldAt(id).asInt())
                                          .Nazwa(trim(q.fieldAt(numer).asText()))
                                          .Tekst(szczegol));
    });
  }

  TKontekstImportu& k_;
  std::unordered_set<std::string> lista_;  ///< source ids of the month being checked
  std::int64_t usuniete_ = 0;
};

}  // namespace

std::int32_t TOkresAnalizy::LiczbaMiesiecy() const {
  const std::int32_t n = (do_.rok - od.rok) * 12 + (do_.miesiac - od.miesiac) + 1;
  return n > 0 ? n : 0;
}

TOkresAnalizy WyznaczOkres(DateTime dataOd, DateTime maxData, DateTime dzis) {
  const DateTimeParts poczatek = dataOd.decode(), koniec = maxData.decode();
  TOkresAnalizy o{{poczatek.year, poczatek.month}, {koniec.year, koniec.month}};
  if (o.od.rok > o.do_.rok) o.od = o.do_;
  if (o.od.miesiac > o.do_.miesiac) {
    const DateTimeParts teraz = dzis.decode();
    o.do_ = {teraz.year, teraz.month};
  }
  return o;
}

bool OkresPrzedRokiemJeden(DateTime dataOd) { return dataOd.day() < DateTime::encode(1, 1, 1).day(); }

std::string Dopelnij(const std::string& tekst, char znak, std::size_t dlugosc, bool zLewej) {
  if (tekst.size() >= dlugosc) return tekst;
  const std::string dopelnienie(dlugosc - tekst.size(), znak);
  return zLewej ? dopelnienie + tekst : tekst + dopelnienie;
}

std::string TekstDokumentowMiesiaca(int rok, int miesiac) {
  const std::string warunek = " WHERE EXTRACT(MONTH FROM DATA_WYSTAWIENIA) = " + std::to_string(miesiac) +
                              " AND EXTRACT(YEAR FROM DATA_WYSTAWIENIA) = " + std::to_string(rok) + " ";
  return db::sqlLines({
      " Select AD.ID ",
      " FROM R3_ACCOUNT_DOCUMENTS AD ",
      " JOIN GM_FS FS ON FS.ID = AD.DOC_ID AND AD.DOC_KIND_ID IN " + rodzajeSprzedazy(),
      warunek,
      " UNION ALL ",
      " Select AD.ID ",
      " FROM R3_ACCOUNT_DOCUMENTS AD ",
      " JOIN GM_KS KS ON KS.ID = AD.DOC_ID AND AD.DOC_KIND_ID IN (" + std::to_string(kRodzajKS) + ") ",
      warunek,
      " UNION ALL ",
      " Select AD.ID ",
      " FROM R3_ACCOUNT_DOCUMENTS AD ",
      " JOIN GM_FZ FZ ON FZ.ID = AD.DOC_ID AND AD.DOC_KIND_ID IN (" + std::to_string(kRodzajFZ) + ") ",
      warunek,
      " UNION ALL ",
      " Select AD.ID ",
      " FROM R3_ACCOUNT_DOCUMENTS AD ",
      " JOIN GM_KZ KZ ON KZ.ID = AD.DOC_ID AND AD.DOC_KIND_ID IN (" + std::to_string(kRodzajKZ) + ") ",
      warunek,
  });
}

std::string TekstDatDokumentow() {
  return db::sqlLines({
      " Select Min(DATA_WYSTAWIENIA) MINDATA, Max(DATA_WYSTAWIENIA) MAXDATA FROM (Select DATA_WYSTAWIENIA ",
      " FROM R3_ACCOUNT_DOCUMENTS AD ",
      " JOIN GM_FS FS ON FS.ID = AD.DOC_ID AND AD.DOC_KIND_ID IN " + rodzajeSprzedazy(),
      " UNION ALL ",
      " Select DATA_WYSTAWIENIA ",
      " FROM R3_ACCOUNT_DOCUMENTS AD ",
      " JOIN GM_KS KS ON KS.ID = AD.DOC_ID AND AD.DOC_KIND_ID IN (" + std::to_string(kRodzajKS) + ") ",
      " UNION ALL ",
      " Select DATA_WYSTAWIENIA ",
      " FROM R3_ACCOUNT_DOCUMENTS AD ",
      " JOIN GM_FZ FZ ON FZ.ID = AD.DOC_ID AND AD.DOC_KIND_ID IN (" + std::to_string(kRodzajFZ) + ") ",
      " UNION ALL ",
      " Select DATA_WYSTAWIENIA ",
      " FROM R3_ACCOUNT_DOCUMENTS AD ",
      " JOIN GM_KZ KZ ON KZ.ID = AD.DOC_ID AND AD.DOC_KIND_ID IN (" + std::to_string(kRodzajKZ) + ") ) ZEW",
  });
}

std::string TekstFakturCrmMiesiaca() {
  return db::sqlLines({
      " SELECT FH.ID, IE.IDOUT, IE.NUMERDOK ",
      " FROM FAKHEAD FH ",
      // "+ 0" keeps the engine from walking the mapping table's index over every
      // mapping of the system for each month: it reads the month's invoices and
      // finds each one's mapping by its invoice (or joins the two by hashing).
      " INNER JOIN IMPEKSP IE ON (FH.ID + 0 = IE.IDLICZ AND IE.IDTABELI + 0 = 4 AND IE.WERSJAZRODLA + 0 = :WERSJAZRODLA "
      "AND IE.IDSYSTEMOUT + 0 = :IDSYSTEMOUT) ",
      " WHERE IDODDZIALU=:IDODDZIALU ",
      "   AND EXTRACT(YEAR FROM DATADOKUMENTU)=:YEAR ",
      "   AND EXTRACT(MONTH FROM DATADOKUMENTU)=:MONTH ",
  });
}

std::int32_t UsunFakturyUsunietychKontrahentow(engine::TKontekstImportu& k) {
  const Teksty& t = teksty();
  try {
    k.Log.DodajLog(t.usuwanieKontrahentow);
    db::StoredProc& sp = k.Crm.IBSP;
    sp.setName("SP_USUNFAKTURYUSUNIETYCHKONTR");
    sp.clearInputs();
    // Runs in the CRM transaction, left active: the headers phase's before-hook commits it.
    sp.execute();
    const std::int32_t ile = sp.output("OILOSC").asInt();
    k.Log.DodajLog(t.usunietoKontrahentow + std::to_string(ile) + " faktur");
    return ile;
  } catch (const std::exception& e) {
    k.Log.ZglosBlad(t.bladKontrahentow);
    engine::ZglosWyjatek(k, t.wyjatek, e);
    return 0;
  }
}

void UsunFakturySkasowane(engine::TKontekstImportu& k) { UsuwanieSkasowanych(k).wykonaj(); }

}  // namespace kerv::phases
