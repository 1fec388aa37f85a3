/*
 * Imports the source system's persons as CRM contacts, one stored-procedure call per person.
 * ImportujKontakty runs the phase over the run's main source query: the opening step prepares the
 * contact procedure and checks its declared inputs, the query is set to ZapytanieKontaktow, and
 * the column positions are looked up once the result is open. For each row, WypelnijKontakt fills
 * a TKontakt, the person's contractor is resolved through the contractor import, and ZapiszKontakt
 * binds all inputs by position and reads OID and OAKCJA. The outcome is counted and logged, and
 * the phase writes the counters after its hook.
 */
#include "phases/master/contacts.h"

#include "db/error.h"
#include "db/transaction.h"
#include "engine/binder.h"
#include "engine/toolkit.h"
#include "phases/master/contractors.h"
#include "phases/master/email_check.h"
#include "platform/cp1250.h"
#include "platform/datetime.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace kerv::phases {

namespace {

// The phase label, passed to the phase description and to the transaction each row starts.
const char* const kEtykieta = "TThImp.ImportujKontakty";

/// The phase's fixed texts in CP1250.
struct Teksty {
  std::string rozpoczynam = utf8ToCp1250("Rozpoczynam import kontaktów...");
  std::string naglowek = "KnO_Nazwisko/ID Velto";
  std::string nowych = "Nowych: ";
  std::string starych = ", starych: ";
  std::string zaktualizowanych = ", zaktualizowanych: ";
  std::string pusta = ", pusta nazwa (pominiety): ";
  std::string zaDuzo = utf8ToCp1250(", błędnych, za dużo rekordów odpowiadających: ");
  std::string tempo = utf8ToCp1250(" kontaktów/s");
};

// Built on the first call and shared by every later run, so the CP1250 conversions happen once per
// process.
const Teksty& teksty() {
  static const Teksty t;
  return t;
}

/// Counters of one run of the phase.
struct TLiczniki {
  std::int64_t nowych = 0, starych = 0, zaktualizowanych = 0, pustych = 0, zaDuzo = 0;
};

/// The number of declared inputs; the outputs OID and OAKCJA come first in the list.
constexpr std::size_t kWyjscia = 2;

}  // namespace

// Only the first character is tested, and case matters. For example "Female" gives 0, "M" gives 1,
// and "f", "X" or an empty text give -1.
std::int32_t PlecKontaktu(std::string_view sex) {
  if (sex.empty()) return -1;
  if (sex.front() == 'F') return 0;
  if (sex.front() == 'M') return 1;
  return -1;
}

// The rows come ordered by CONTACT_ID, so the persons of one source contractor arrive together.
// EMAIL and WWW take the address with the highest DEFAULT_ADDRESS first. A person with a single
// type-1 phone gets an empty TELEFON2, because SKIP 1 leaves nothing.
std::string ZapytanieKontaktow() {
  // TELEFON1 is the person's first phone of type 1 and TELEFON2 the second, both by id; "P.ID + 0" sorts
  // the person's few phones instead of walking the whole primary key for every person.
  return " Select KP.ID, KP.CONTACT_ID, KP.FIRSTNAME || ' ' || KP.SURNAME KONTAKT, CB.JOB_TITLE, \r\n"
         " (Select FIRST 1 NUMBER FROM R3_CONTACT_PHONES P WHERE P.PERSON_ID = KP.ID AND P.TYPE_ID = 1 "
         "ORDER BY P.ID + 0) TELEFON1, \r\n"
         " (Select FIRST 1 SKIP 1 NUMBER FROM R3_CONTACT_PHONES P WHERE P.PERSON_ID = KP.ID AND P.TYPE_ID = 1 "
         "ORDER BY P.ID + 0) TELEFON2, \r\n"
         " (Select FIRST 1 NUMBER FROM R3_CONTACT_PHONES P WHERE P.PERSON_ID = KP.ID AND P.TYPE_ID = 2) FAKS, \r\n"
         " (Select FIRST 1 A.ADDRESS FROM R3_CONTACT_WEB_ADDRESSES A WHERE A.PERSON_ID = KP.ID AND A.TYPE_ID = 4 "
         "ORDER BY A.DEFAULT_ADDRESS DESC) EMAIL, \r\n"
         " KP.STREET, KP.ZIPCODE, KP.PLACE, KP.COUNTRY, KP.SEX, KP.PROVINCE, KP.BUILDING_NUMBER, "
         "KP.APARTMENT_NUMBER, KP.PERSONAL_NUMBER, \r\n"
         " (Select FIRST 1 A.ADDRESS FROM R3_CONTACT_WEB_ADDRESSES A WHERE A.PERSON_ID = KP.ID AND A.TYPE_ID = 5 "
         "ORDER BY A.DEFAULT_ADDRESS DESC) WWW, \r\n"
         " KP.TAXID \r\n"
         " from R3_PERSONS KP \r\n"
         " Left JOIN R3_CONTACT_BUSINESS CB ON CB.ID = KP.BUSINESS_ID \r\n"
         " ORDER BY KP.CONTACT_ID, KP.CONTACT_ID";
}

// Positions are read from the opened result, so the object is valid only for the query text of
// ZapytanieKontaktow; ImportujKontakty rebuilds it each time the query opens.
TKolumnyKontaktu::TKolumnyKontaktu(const db::Query& q)
    : ID(q.fieldPosition("ID")),
      CONTACT_ID(q.fieldPosition("CONTACT_ID")),
      KONTAKT(q.fieldPosition("KONTAKT")),
      JOB_TITLE(q.fieldPosition("JOB_TITLE")),
      TELEFON1(q.fieldPosition("TELEFON1")),
      TELEFON2(q.fieldPosition("TELEFON2")),
      FAKS(q.fieldPosition("FAKS")),
      EMAIL(q.fieldPosition("EMAIL")),
      STREET(q.fieldPosition("STREET")),
      ZIPCODE(q.fieldPosition("ZIPCODE")),
      PLACE(q.fieldPosition("PLACE")),
      COUNTRY(q.fieldPosition("COUNTRY")),
      SEX(q.fieldPosition("SEX")),
      PROVINCE(q.fieldPosition("PROVINCE")),
      BUILDING_NUMBER(q.fieldPosition("BUILDING_NUMBER")),
      APARTMENT_NUMBER(q.fieldPosition("APARTMENT_NUMBER")),
      PERSONAL_NUMBER(q.fieldPosition("PERSONAL_NUMBER")),
      WWW(q.fieldPosition("WWW")),
      TAXID(q.fieldPosition("TAXID")) {}

// Nazwa, Kraj, Wojewodztwo and Miejscowosc are trimmed and upper-cased. Every other text goes as
// the source holds it.
void WypelnijKontakt(TKontakt& r, const db::Query& q, const TKolumnyKontaktu& kol) {
  auto tekst = [&q](std::size_t i) { return q.fieldAt(i).asText(); };
  // The record is reused across rows, and this reset is what keeps one person's values from
  // reaching the next. Fields not set below (TelefonKomorkowy, Decyzyjnosc, Kierunek, Pokoj,
  // PokojKor, Komunikator, Glowny) always go with their defaults.
  r = TKontakt{};
  r.IdZrodla = q.fieldAt(kol.ID).asInt();
  r.IdKontrahentaZrodla = q.fieldAt(kol.CONTACT_ID).asInt();
  r.Stanowisko = tekst(kol.JOB_TITLE);
  r.Plec = PlecKontaktu(tekst(kol.SEX));
  r.Nazwa = upperCase(trim(tekst(kol.KONTAKT)));
  r.Kraj = upperCase(trim(tekst(kol.COUNTRY)));
  r.Wojewodztwo = upperCase(trim(tekst(kol.PROVINCE)));
  r.Ulica = tekst(kol.STREET);
  r.NrDomu = tekst(kol.BUILDING_NUMBER);
  r.NrMieszkania = tekst(kol.APARTMENT_NUMBER);
  r.Miejscowosc = upperCase(trim(tekst(kol.PLACE)));
  r.KodPocztowy = tekst(kol.ZIPCODE);
  r.Telefon1 = tekst(kol.TELEFON1);
  r.Telefon2 = tekst(kol.TELEFON2);
  // An address the CRM cannot hold whole is not sent: cut, it would name another mailbox.
  r.Email = trim(tekst(kol.EMAIL));
  // For example, a valid 81-character address is sent as an empty text rather than cut to 80 as
  // ZapiszKontakt would cut it.
  if (r.Email.size() > 80 || !PoprawnyEmail(r.Email)) r.Email.clear();
  r.Fax = tekst(kol.FAKS);
  r.Pesel = tekst(kol.PERSONAL_NUMBER);
  r.Www = tekst(kol.WWW);
  r.Nip = tekst(kol.TAXID);
}

// The declared parameter order of the contact procedure: the 2 outputs first, then 61 inputs.
// ZapiszKontakt binds exactly in this input order, one value per line. Adding or moving a name
// means changing both places together.
const std::array<const char*, 63>& ParametryImportuKontaktu() {
  static const std::array<const char*, 63> p = {
      "OID", "OAKCJA",
      "AIDSYSTEM", "AIDKONTAKTZEW", "AIDTABELIKONTAKT", "AIDKONTRAHENTZEW", "AIDKONTRAHENT", "AIDTABELIKONTRAHENT",
      "AIDTABELIKONTAKTZEW", "AIDTABELIKONTRAHENTZEW", "ANUMERDOKZEW", "AWERSJAZRODLA", "ASTANOWISKO", "ATELEFON1",
      "ATELEFON2", "AFAX", "ATELEFONKOMORKOWY", "ASTATUS", "AEDIT", "AUSUNIETY", "ADATAWPISU", "AIDOPERATORA",
      "AGLOWNY", "ADECYZYJNOSC", "AKONTAKT", "AEMAIL", "ALOGIN", "AHASLO", "AADRES", "AKODPOCZTOWY", "AKIERUNEK",
      "AMIASTO", "AKRAJ", "ADATAURODZIN", "ATERMINIMIENIN", "AEXXID", "APLEC", "AROCZNICA", "AADRESKOR",
      "AKODPOCZTOWYKOR", "AMIASTOKOR", "AKRAJKOR", "AIDODDZIALU", "ATYPPOWIADOMIENIA", "AKLUCZ", "AEXPIR",
      "AWOJEWODZTWO", "AWOJEWODZTWOKOR", "AADRESDOM", "AADRESDOMKOR", "AADRESMIESZKANIE", "AADRESMIESZKANIEKOR",
      "AADRESPOKOJ", "AADRESPOKOJKOR", "APESEL", "AWWW", "AKOMUNIKATORID", "ANIP", "ASKYPE",
      "AOPCJE_KONTAKTYWSZYSTKIEDANE", "AOPCJE_KONTAKTYDANETELEADR", "AOPCJE_KONTAKTYSTANOWISKO",
      "AOPCJE_KONTAKTYNIPPESEL",
  };
  return p;
}

// Runs as the phase's opening step, before the source query is opened. A mismatch therefore fails
// the phase before any person is sent.
void PrzygotujImportKontaktow(db::StoredProc& sp) {
  sp.setName(kProceduraKontaktow);
  sp.prepare();
  // Values go by position: a procedure declared otherwise would take them into the wrong inputs.
  const auto& nazwy = ParametryImportuKontaktu();
  const auto& wejscia = sp.inputNames();
  // The names are compared from the third entry on, after kWyjscia outputs. Both the count and
  // each name in order must match, or the DbError reports how many inputs the procedure has.
  if (wejscia.size() != nazwy.size() - kWyjscia || !std::equal(wejscia.begin(), wejscia.end(), nazwy.begin() + kWyjscia))
    throw db::DbError(sp.name() + " does not declare the inputs this import binds (" + std::to_string(wejscia.size()) +
                      " inputs)");
}

// The binder is sized to the 61 inputs, and the calls below must follow ParametryImportuKontaktu
// one for one. Texts are cut to the procedure's widths. Dates the source does not supply go as
// kZeroDate, and the entry date is the moment of the call.
TWynikKontaktu ZapiszKontakt(db::StoredProc& sp, const TKontakt& r, const db::TOpcjeGImp& o) {
  engine::TWiazanie b(sp, ParametryImportuKontaktu().size() - kWyjscia);
  auto flaga = [](bool v) { return v ? 1 : 0; };
  b.i(kIdSystemu);                              // AIDSYSTEM
  b.s(std::to_string(r.IdZrodla));              // AIDKONTAKTZEW
  b.i(kTabelaKontaktow);                        // AIDTABELIKONTAKT
  b.s(std::to_string(r.IdKontrahentaZrodla));   // AIDKONTRAHENTZEW
  b.i(r.IdKontrahenta);                         // AIDKONTRAHENT
  b.i(kTabelaKontrahentow);                     // AIDTABELIKONTRAHENT
  b.i(kTabelaKontaktow);                        // AIDTABELIKONTAKTZEW
  b.i(kTabelaKontrahentow);                     // AIDTABELIKONTRAHENTZEW
  // The same name goes twice, cut to 50 for the external document number and to 80 as the contact
  // name.
  b.s(cut(r.Nazwa, 50));                        // ANUMERDOKZEW
  b.i(o.WERSJAZRODLA);                          // AWERSJAZRODLA
  b.s(cut(r.Stanowisko, 250));                  // ASTANOWISKO
  b.s(cut(r.Telefon1, 20));                     // ATELEFON1
  b.s(cut(r.Telefon2, 20));                     // ATELEFON2
  b.s(cut(r.Fax, 20));                          // AFAX
  b.s(cut(r.TelefonKomorkowy, 20));             // ATELEFONKOMORKOWY
  b.i(0);                                       // ASTATUS
  b.i(0);                                       // AEDIT
  b.i(0);                                       // AUSUNIETY
  b.dt(DateTime::now());                        // ADATAWPISU
  b.i(o.IDOPERATORA);                           // AIDOPERATORA
  b.i(r.Glowny);                                // AGLOWNY
  b.s(cut(r.Decyzyjnosc, 80));                  // ADECYZYJNOSC
  b.s(cut(r.Nazwa, 80));                        // AKONTAKT
  b.s(cut(r.Email, 80));                        // AEMAIL
  b.s("");                                      // ALOGIN
  b.s("");                                      // AHASLO
  b.s(cut(r.Ulica, 250));                       // AADRES
  b.s(cut(r.KodPocztowy, 10));                  // AKODPOCZTOWY
  b.s(cut(r.Kierunek, 6));                      // AKIERUNEK
  b.s(cut(r.Miejscowosc, 250));                 // AMIASTO
  b.s(cut(r.Kraj, 250));                        // AKRAJ
  b.dt(kZeroDate);                              // ADATAURODZIN
  b.dt(kZeroDate);                              // ATERMINIMIENIN
  b.i(-1);                                      // AEXXID
  b.i(r.Plec);                                  // APLEC
  b.dt(kZeroDate);                              // AROCZNICA
  // The correspondence address fields repeat the main address, street, code, town and country,
  // because the source has only one.
  b.s(cut(r.Ulica, 250));                       // AADRESKOR
  b.s(cut(r.KodPocztowy, 10));                  // AKODPOCZTOWYKOR
  b.s(cut(r.Miejscowosc, 250));                 // AMIASTOKOR
  b.s(cut(r.Kraj, 250));                        // AKRAJKOR
  b.i(o.IDODDZIALU);                            // AIDODDZIALU
  b.i(-1);                                      // ATYPPOWIADOMIENIA
  b.s("");                                      // AKLUCZ
  b.dt(kZeroDate);                              // AEXPIR
  b.s(cut(r.Wojewodztwo, 250));                 // AWOJEWODZTWO
  b.s(cut(r.Wojewodztwo, 250));                 // AWOJEWODZTWOKOR
  b.s(cut(r.NrDomu, 10));                       // AADRESDOM
  b.s(cut(r.NrDomu, 10));                       // AADRESDOMKOR
  b.s(cut(r.NrMieszkania, 10));                 // AADRESMIESZKANIE
  b.s(cut(r.NrMieszkania, 10));                 // AADRESMIESZKANIEKOR
  b.s(cut(r.Pokoj, 10));                        // AADRESPOKOJ
  b.s(cut(r.PokojKor, 10));                     // AADRESPOKOJKOR
  b.s(cut(r.Pesel, 15));                        // APESEL
  b.s(cut(r.Www, 250));                         // AWWW
  b.s("");                                      // AKOMUNIKATORID
  b.s(cut(r.Nip, 20));                          // ANIP
  b.s(cut(r.Komunikator, 32));                  // ASKYPE
  b.i(flaga(o.KontaktyWszystkieDane));          // AOPCJE_KONTAKTYWSZYSTKIEDANE
  b.i(flaga(o.KontaktyDaneTeleAdresowe));       // AOPCJE_KONTAKTYDANETELEADR
  b.i(flaga(o.KontaktyNazwiskoStanowisko));     // AOPCJE_KONTAKTYSTANOWISKO
  b.i(flaga(o.KontaktyNipPesel));               // AOPCJE_KONTAKTYNIPPESEL
  sp.execute();
  TWynikKontaktu w;
  w.id = sp.output("OID").asInt();
  // Only the low byte of OAKCJA is compared with the outcome codes. For example, a returned 258
  // (0x102) is read as 2.
  w.akcja = sp.output("OAKCJA").asInt() & 0xFF;
  return w;
}

// The rows have no commit interval. Each row starts a transaction on the CRM connection, and the
// phase's closing commits what was sent, even when the run is stopped.
void ImportujKontakty(engine::TKontekstImportu& k) {
  if (!k.Opcje.ImportKontaktow) return;
  // Thrown before the phase starts, so it reaches the caller instead of being reported as a phase
  // error.
  if (!k.ZapytanieZrodlowe) throw std::logic_error("the main source query has not been created for this run");
  const Teksty& t = teksty();
  TLiczniki l;
  TKontakt r;
  std::optional<TKolumnyKontaktu> kol;

  engine::TOpisFazy o;
  o.etykieta = kEtykieta;
  o.hak = engine::HAK_KONTAKTY;
  // The closing runs on every way out: a skipping hook still commits, calls the
  // after-hook and writes a summary of zeros; a stop commits what was sent. Its
  // errors reach the run order, while those of the opening steps are the phase's.
  o.zamknijPoPominieciu = true;
  o.zatwierdzPrzyZatrzymaniu = true;
  o.bledyFazyZglaszaFaza = true;
  o.bledyZamknieciaDoWywolujacego = true;
  o.tytul = t.rozpoczynam;
  // Runs once per phase, so a procedure with the wrong inputs stops the phase before any person is
  // sent.
  o.wstep = [&k] { PrzygotujImportKontaktow(k.Crm.IBSP); };
  o.przygotuj = [](db::Query& q) {
    q.close();
    q.setSql(ZapytanieKontaktow());
  };
  // Column positions must be taken after opening, because the result's layout is known only then.
  o.poOtwarciu = [&] {
    kol.emplace(*k.ZapytanieZrodlowe);
    k.Log.DodajLogSzczegolowy(t.naglowek);
  };
  o.podsumowaniePoHaku = true;
  o.podsumowanie = [&](const engine::TWynikFazy& w) {
    k.Log.DodajLog(t.nowych + std::to_string(l.nowych) + t.starych + std::to_string(l.starych) + t.zaktualizowanych +
                   std::to_string(l.zaktualizowanych) + t.pusta + std::to_string(l.pustych) + t.zaDuzo +
                   std::to_string(l.zaDuzo));
    // The rate uses the phase's own row count and time, so it includes rows whose outcome was not
    // counted.
    engine::DodajLinieTempa(k, w.wiersze, w.ms, t.tempo);
  };

  engine::WykonajFaze(k, *k.ZapytanieZrodlowe, o, [&](db::Query& q) {
    // The contractor is resolved per person, importing it first when it is not yet in the CRM. A
    // source contractor id of -1 is passed on as -1 without calling the contractor import.
    WypelnijKontakt(r, q, *kol);
    // A failing contractor import rolls back, reports and stops the run, and
    // answers -1: the person still goes, in a new transaction that the closing
    // commits. (-1 would ask for the full contractor import: never passed on.)
    r.IdKontrahenta = r.IdKontrahentaZrodla == -1 ? -1 : ImportujKontrahentow(k, r.IdKontrahentaZrodla);
    db::StartTransakcji(k.Crm.Transaction, kEtykieta);
    const TWynikKontaktu w = ZapiszKontakt(k.Crm.IBSP, r, k.Opcje);
    const std::string id = " (" + std::to_string(w.id) + ")";
    // Each counted outcome adds one detail line. Empty names and ambiguous matches are also
    // reported as skipped or rejected records, keyed by the source person id.
    switch (w.akcja) {
      case KONTAKT_NOWY:
        ++l.nowych;
        k.Log.DodajLogSzczegolowy("DOD: " + r.Nazwa + id);
        break;
      case KONTAKT_ZAKTUALIZOWANY:
        ++l.zaktualizowanych;
        k.Log.DodajLogSzczegolowy("AKT: " + r.Nazwa + id);
        break;
      case KONTAKT_PUSTA_NAZWA:
        ++l.pustych;
        k.Log.DodajLogSzczegolowy("PUS: " + id);
        k.Rekordy.Zglos(engine::TRekord::Pominiety("empty-name")
                            .Zrodlo("R3_PERSONS", std::to_string(r.IdZrodla))
                            .Crm(w.id)
                            .Tekst("PUS: " + id));
        break;
      case KONTAKT_BEZ_ZMIAN:
        ++l.starych;
        k.Log.DodajLogSzczegolowy("STA: " + r.Nazwa + id);
        break;
      case KONTAKT_ZA_DUZO:
        ++l.zaDuzo;
        k.Log.DodajLogSzczegolowy("BLD: " + r.Nazwa);
        k.Rekordy.Zglos(engine::TRekord::Odrzucony("ambiguous")
                            .Zrodlo("R3_PERSONS", std::to_string(r.IdZrodla))
                            .Nazwa(r.Nazwa)
                            .Tekst("BLD: " + r.Nazwa));
        break;
      default:  // outcomes the CRM does not define for persons: neither counted nor logged
        break;
    }
  });
}

}  // namespace kerv::phases
