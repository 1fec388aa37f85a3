#include "engine/import_thread.h"

#include "engine/host_messages.h"
#include "platform/cp1250.h"
#include "platform/datetime.h"
#include "platform/message_loop.h"
#include "platform/ticks.h"
#include "platform/version.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kerv::engine {

namespace {

/// The run's own texts, converted to CP1250 once.
struct Teksty {
  std::string innyImport = utf8ToCp1250("Jest uruchomiony inny import. Proszę spróbować za chwilę.");
  std::string czasRozpoczecia = utf8ToCp1250("Czas rozpoczęcia importu: ");
  std::string wersjaProgramu = utf8ToCp1250("Wersja programu importującego: ");
  std::string testowanie = utf8ToCp1250("Testowanie połączenia z bazą:");
  std::string polaczenieOk = utf8ToCp1250("Połączenie testowe ok.");
  std::string bladPolaczenia = utf8ToCp1250("Błąd podczas połączenia: ");
  std::string bladSystemowy = utf8ToCp1250("Błąd systemowy: ");
  std::string bladSerwera = utf8ToCp1250("Błąd podczas pobierania danych serwera: ");
  std::string wprost = utf8ToCp1250("Importowane dane (wynikające wprost z konfiguracji):");
  std::string zaleznie = utf8ToCp1250("Importowane dane (zależnie od innych ustawień):");
  std::string zdjecia = utf8ToCp1250("- zdjęcia towarów");
  std::string archTowarow = utf8ToCp1250(" - archiwizacja towarów");
  std::string archKontrahentow = utf8ToCp1250(" - archiwizacja kontrahentów");
  std::string logSzczegolowy = utf8ToCp1250("- log szczegółowy: ");
  std::string skrot = utf8ToCp1250("- domyślny skrót kontrahenta: ");
  std::string sukces = utf8ToCp1250("Cały import zakończony pomyślnie!");
  std::string proba = utf8ToCp1250(
      "PRÓBA IMPORTU: wszystko, co ten import zapisze w bazie Velto, zostanie na końcu wycofane.");
};

const Teksty& teksty() {
  static const Teksty t;
  return t;
}

const std::string kKreski(70, '-');

std::string takNie(bool on) { return on ? ": TAK" : ": NIE"; }

// The run executes one step below normal priority, so the host stays responsive.
void obnizPriorytet() {
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int teraz = ::getpriority(PRIO_PROCESS, tid);
  if (errno == 0) ::setpriority(PRIO_PROCESS, tid, teraz + 1);
}

}  // namespace

bool RozpoznanaWersjaSerwera(std::string_view wersja) {
  if (wersja.empty()) return false;
  std::size_t poczatek = 0;
  for (;;) {
    const std::size_t kropka = wersja.find('.', poczatek);
    std::string_view czesc = wersja.substr(poczatek, kropka == std::string_view::npos ? kropka : kropka - poczatek);
    if (!czesc.empty() && (czesc.front() == '-' || czesc.front() == '+')) czesc.remove_prefix(1);
    if (czesc.empty()) return false;
    for (char c : czesc)
      if (c < '0' || c > '9') return false;
    if (kropka == std::string_view::npos) return true;
    poczatek = kropka + 1;
  }
}

TThImp::TThImp(platform::Handle oknoHosta, db::TDMIW& crm, db::TDMImport& zrodlo, TRejestrFaz fazy,
               TNaWatekGlowny naWatekGlowny)
    : k_(crm, zrodlo, oknoHosta), fazy_(std::move(fazy)), naWatekGlowny_(std::move(naWatekGlowny)) {}

TThImp::TThImp(platform::Handle oknoHosta, db::TDMIW& crm, db::TDMImport& zrodlo, TRejestrFaz fazy,
               platform::MessageLoop& petlaGlowna)
    : TThImp(oknoHosta, crm, zrodlo, std::move(fazy),
             [&petlaGlowna](std::function<void()> praca) { petlaGlowna.runOnLoop(std::move(praca)); }) {}

TThImp::~TThImp() {
  if (watek_.joinable()) watek_.join();
  zyje_.reset();
}

void TThImp::Wznow() {
  if (watek_.joinable()) return;
  watek_ = std::thread([this] {
    obnizPriorytet();
    try {
      Execute();
    } catch (...) {
      // Execute reports what it can; nothing may escape a thread.
      k_.Zatrzymaj();
    }
    std::weak_ptr<int> zyje = zyje_;
    auto handler = [this, zyje] {
      if (!zyje.expired()) koniec();
    };
    if (naWatekGlowny_)
      naWatekGlowny_(std::move(handler));
    else
      handler();
  });
}

void TThImp::Execute() {
  TLogImportu& log = k_.Log;
  try {
    log.UstawSlad(log.PlikWlaczajacySlad());
    k_.IdKontrahentaDomyslnego = -1;
    log.ZapiszSlad("Execute 1 FORMA: " + std::to_string(k_.OknoHosta()));
    if (k_.Zatrzymano()) {
      if (innyImport_) {
        log.DodajLog(teksty().innyImport);
        platform::postMessage(k_.OknoHosta(), KOMUNIKAT_INNY_IMPORT, 0, 0);
      }
      return;
    }
  } catch (const std::exception& e) {
    log.ZglosBlad(TekstWyjatkuPracy(e));
    k_.Zatrzymaj();
    return;
  }

  bool execute5 = false;
  try {
    k_.UtworzZapytania();
    log.UstawStart(tickCount());
    if (naglowek()) {
      std::string komunikat;
      if ((k_.PrzedImportem(HAK_IMPORT, komunikat) & 1) == 0) execute5 = przebieg();
    }
  } catch (const std::exception& e) {
    // The run's before-hook (or the header) failed outside the phases' handling:
    // report it like an error of the run and count the run as stopped.
    log.ZglosBlad(TekstWyjatkuPracy(e));
    k_.Zatrzymaj();
  }

  try {
    k_.ZamknijZapytania();
  } catch (const std::exception&) {
    // Forgetting rows does not fail; nothing to report if it ever did.
  }
  if (execute5) log.ZapiszSlad("Execute 5");
}

bool TThImp::naglowek() {
  const Teksty& t = teksty();
  const db::TOpcjeGImp& o = k_.Opcje;
  TLogImportu& log = k_.Log;
  db::Query& q = *k_.ZapytanieZrodlowe;

  log.DodajLog(kKreski);
  if (proba_) log.DodajLog(t.proba);
  log.DodajLog(t.czasRozpoczecia + formatDateTime("yyyy-mm-dd hh:nn:ss", o.CzasStartu));
  if (o.DATAOSTATNIEGO.value > 0)
    log.DodajLog("Ostatni import: " + formatDateTime("yyyy-mm-dd hh:nn:ss", o.DATAOSTATNIEGO));
  k_.DataOd = WyznaczDataOd(o.OKRESANALIZY, DateTime::today());
  log.DodajLog("Import danych od: " + formatDateTime("yyyy-mm-dd", k_.DataOd));
  log.DodajLog(t.wersjaProgramu + programVersion().text);

  log.DodajLog(t.testowanie);
  try {
    q.close();
    q.setSql("select count(*) FROM GM_TOWARY ");
    q.open();
  } catch (const std::exception& e) {
    log.DodajLog(t.bladPolaczenia + "\r\n" + t.bladSystemowy + e.what());
    return false;
  }
  log.DodajLog(t.polaczenieOk);

  log.DodajLog("");
  log.DodajLog(t.wprost);
  if (o.ImportKontrahentow) log.DodajLog("- kontrahenci");
  if (o.ImportKontaktow) log.DodajLog("- osoby kontaktowe");
  if (o.ImportTowarow) log.DodajLog("- towary");
  if (o.ImportZdjec) log.DodajLog(t.zdjecia);
  if (o.ImportStanow) log.DodajLog("- stany magazynowe");
  if (o.ImportDokumentowHandlowych) log.DodajLog("- dokumenty handlowe");
  if (o.ImportDokumentowWM) log.DodajLog("- dokumenty magazynowe WM");
  if (o.ArchiwizacjaTowarow) log.DodajLog(t.archTowarow);
  if (o.ArchiwizacjaKontrahentow) log.DodajLog(t.archKontrahentow);
  log.DodajLog(t.zaleznie);
  if (o.ImportTowarow || o.ImportDokumentowHandlowych || o.ImportDokumentowWM || o.ImportStanow ||
      o.ArchiwizacjaTowarow)
    log.DodajLog("- magazyny");
  if (o.ImportDokumentowWM) log.DodajLog("- pracownicy");

  log.DodajLog("");
  log.DodajLog("Ustawienia:");
  log.DodajLog("- katalog na logi: " + o.KATALOG1);
  log.DodajLog(t.logSzczegolowy + (o.LogSzczegolowy ? "TAK" : "NIE"));
  log.DodajLog(" - wersja danych: " + std::to_string(o.WERSJAZRODLA));
  log.DodajLog("- KontrahenciWszystkieDane" + takNie(o.KontrahenciWszystkieDane));
  log.DodajLog("- KontrahenciDaneTeleAdresowe" + takNie(o.KontrahenciDaneTeleAdresowe));
  log.DodajLog("- KontrahenciLimitKredytu" + takNie(o.KontrahenciLimitKredytu));
  log.DodajLog("- KontrahenciManager" + takNie(o.KontrahenciManager));
  log.DodajLog("- KontrahenciOddzialy" + takNie(false));  // the configuration load always clears it
  log.DodajLog("- KontrahenciNIPREGON" + takNie(o.KontrahenciNIPREGON));
  log.DodajLog("- KontrahenciBEZNIP" + takNie(o.KontrahenciBEZNIP));
  log.DodajLog("- KontaktyWszystkieDane" + takNie(o.KontaktyWszystkieDane));
  log.DodajLog("- KontaktyDaneTeleAdresowe" + takNie(o.KontaktyDaneTeleAdresowe));
  log.DodajLog("- KontaktyNazwiskoStanowisko" + takNie(o.KontaktyNazwiskoStanowisko));
  log.DodajLog("- KontaktyWszystkieDane" + takNie(o.KontaktyWszystkieDane));
  log.DodajLog("- KontaktyNipPesel" + takNie(o.KontaktyNipPesel));
  log.DodajLog("- SZUKACNIPSKROT" + takNie(o.SZUKACNIPSKROT == 1));
  log.DodajLog("- SZUKACNIP" + takNie(o.SZUKACNIP == 1));
  log.DodajLog("- SZUKACSKROT" + takNie(o.SZUKACSKROT == 1));
  log.DodajLog("- SZUKACNAZWA" + takNie(o.SZUKACNAZWA == 1));
  log.DodajLog(t.skrot + o.NAZWASKROTKON);
  log.DodajLog("");
  log.DodajLog(kKreski);
  log.DodajLog("");

  std::string wersja;
  try {
    q.close();
    q.setSql("SELECT rdb$get_context('SYSTEM', 'ENGINE_VERSION') WERSJA from rdb$database");
    q.open();
    wersja = trim(q.field("WERSJA").asText());
  } catch (const std::exception& e) {
    log.DodajLog(t.bladSerwera + "\r\n" + t.bladSystemowy + e.what());
    return false;
  }
  log.DodajLog("- wersja serwera SQL: Firebird " + wersja);
  log.DodajLog(kKreski);
  log.DodajLog("");
  if (!RozpoznanaWersjaSerwera(wersja)) log.DodajLog("Nierozpoznana wersja serwera !");
  return true;
}

bool TThImp::przebieg() {
  TLogImportu& log = k_.Log;
  try {
    if (!WykonajKolejnosc(k_, fazy_)) return false;
    if (!k_.Zatrzymano()) {
      log.DodajLog("");
      std::string komunikat;
      k_.PoImporcie(HAK_IMPORT, komunikat);
      log.DodajLog(teksty().sukces);
      log.DodajLog("");
    }
    platform::postMessage(k_.OknoHosta(), KOMUNIKAT_ETAP, ETAP_KONIEC, 0);
  } catch (const std::exception& e) {
    log.ZglosBlad(TekstWyjatkuPracy(e));
    k_.Zatrzymaj();
  }
  return true;
}

void TThImp::koniec() {
  TLogImportu& log = k_.Log;
  log.ZapiszSlad("Koniec 1");
  log.ZakonczImport(k_.Zatrzymano());
  log.ZapiszSlad("Koniec 2");
  zakonczony_ = true;
  if (poZakonczeniu_) poZakonczeniu_();
}

}  // namespace kerv::engine
