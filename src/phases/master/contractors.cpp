/*
 * Imports contractors from the source's R3_CONTACTS rows with CONTACT_TYPE 0 into the CRM, either
 * all of them in one phase or one contractor picked by source id. ImportujKontrahentow chooses the
 * path. Both paths describe the frame with opisFazy, which sets the query text and resolves column
 * positions once the query is open. For each row, obsluzWiersz fills a TKontrahent through
 * WypelnijKontrahenta, sends it through ZapiszKontrahenta on k.Crm.IBSPKH, counts and logs the
 * outcome, and caches each accepted source id with its CRM id. The single path reads that cache
 * first, so a contractor already met in this run is not imported again.
 */
#include "phases/master/contractors.h"

#include "db/error.h"
#include "db/transaction.h"
#include "engine/toolkit.h"
#include "phases/master/email_check.h"
#include "phases/master/payment_forms.h"
#include "platform/cp1250.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace kerv::phases {

namespace {

const char* const kEtykieta = "TThImp.ImportujKontrahentow";
// The detail log's heading line, written after the query opens and before its rows.
const char* const kNaglowekSzczegolow = "FULL_NAME/ID Velto";
const char* const kKoniecWiersza = "\r\n";

/// The phase's fixed texts in CP1250.
struct Teksty {
  // Each text is converted to CP1250 once, when teksty() first builds the shared instance.
  std::string rozpoczynam = utf8ToCp1250("Rozpoczynam import kontrahentów...");
  std::string zaDuzo = utf8ToCp1250("Odpowiada za dużo rekordów: ");
  std::string tenSamSkrot = utf8ToCp1250("Inny kontrahent ma ten sam skrót: ");
  std::string nieDodawac = utf8ToCp1250("Opcje nie pozwalają na dodanie kontrahenta ");
  std::string nowych = "Nowych: ";
  std::string starych = ", starych: ";
  std::string zaktualizowanych = ", zaktualizowanych: ";
  std::string bledneZaDuzo = utf8ToCp1250(", błędnych, za dużo rekordów odpowiadających: ");
  std::string bledneSkrot = utf8ToCp1250(", błędnych, inny kontrahent ma ten sam skrót: ");
  std::string tempo = utf8ToCp1250(" kontrahentów/s");
};

// The function-local static is built on first use; C++ guarantees that this initialisation happens
// only once.
const Teksty& teksty() {
  static const Teksty t;
  return t;
}

/// Counters of one call.
struct TLiczniki {
  // Outcomes refused by the options (AKCJA_NIE_DODAWAC) have no counter here and do not appear in
  // the summary.
  std::int64_t nowych = 0, starych = 0, zaktualizowanych = 0, zaDuzo = 0, tenSamSkrot = 0;
};

db::Query& zapytanie(engine::TKontekstImportu& k) {
  // Both entries share this one query object, so the single import reprograms its text and :ID
  // before each use.
  if (!k.ZapytanieKontrahentow) throw std::logic_error("the contractor query has not been created for this run");
  return *k.ZapytanieKontrahentow;
}

/// Keeps the prepared statement unless the text really changes.
void ustawTekst(db::Query& q, const std::string& tekst) {
  // Texts are compared after trimming, so repeated single imports keep one text and only rebind
  // :ID; switching between the full and the single form does change the text.
  if (trim(q.sql()) != trim(tekst)) q.setSql(tekst);
}

// Only the exact value 1 counts as set; 0, 2 and -1 all read as false.
bool jeden(const db::Query& q, int kolumna) { return q.fieldAt(static_cast<std::size_t>(kolumna)).asInt() == 1; }

/// A contractor left out, for the record channel.
void odrzut(engine::TKontekstImportu& k, const db::Query& q, const TKolumnyKontrahenta& kol, const TKontrahent& r,
            engine::TRekord&& rekord) {
  // The record names the source row by its ID column and the contractor by its short name, or by
  // its full name when the short name is empty.
  k.Rekordy.Zglos(std::move(rekord)
                      .Zrodlo("R3_CONTACTS", q.fieldAt(static_cast<std::size_t>(kol.ID)).asText())
                      .Nazwa(r.SkrotNazwy.empty() ? r.PelnaNazwa : r.SkrotNazwy));
}

/// Fills the record from the current row, stores it through the CRM, counts and reports the outcome.
void obsluzWiersz(engine::TKontekstImportu& k, const db::Query& q, const TKolumnyKontrahenta& kol, TKontrahent& r,
                  TLiczniki& l, std::int32_t& wynik) {
  WypelnijKontrahenta(r, q, kol, k.Opcje);
  const TWynikKontrahenta w = ZapiszKontrahenta(k.Crm.IBSPKH, r, k.Opcje);
  const Teksty& t = teksty();
  switch (w.akcja) {
    case AKCJA_NOWY:
      ++l.nowych;
      // A detail line reads like "DOD: ACME (123)": the full name, then the CRM id.
      k.Log.DodajLogSzczegolowy("DOD: " + r.PelnaNazwa + " (" + std::to_string(w.id) + ")");
      wynik = w.id;
      break;
    case AKCJA_ZAKTUALIZOWANY:
      ++l.zaktualizowanych;
      k.Log.DodajLogSzczegolowy("AKT: " + r.PelnaNazwa + " (" + std::to_string(w.id) + ")");
      wynik = w.id;
      break;
    case AKCJA_BEZ_ZMIAN:
      ++l.starych;
      k.Log.DodajLogSzczegolowy("STA: " + r.PelnaNazwa + " (" + std::to_string(w.id) + ")");
      wynik = w.id;
      break;
    case AKCJA_ZA_DUZO_PASUJACYCH: {
      ++l.zaDuzo;
      k.Log.DodajLogSzczegolowy("BLD: " + r.PelnaNazwa);
      // For full name ACME and short name AC this gives the prefix followed by "ACME/AC/", which
      // goes to both the reject log and the record channel.
      std::string tekst = t.zaDuzo + r.PelnaNazwa + "/" + r.SkrotNazwy + "/";
      k.Log.DodajOdrzut(tekst);
      odrzut(k, q, kol, r, engine::TRekord::Odrzucony("ambiguous").Tekst(std::move(tekst)));
      break;
    }
    case AKCJA_TEN_SAM_SKROT: {
      ++l.tenSamSkrot;
      k.Log.DodajLogSzczegolowy("SKR: " + r.PelnaNazwa + r.SkrotNazwy);
      std::string tekst = t.tenSamSkrot + r.PelnaNazwa + " " + r.SkrotNazwy;
      k.Log.DodajOdrzut(tekst);
      odrzut(k, q, kol, r, engine::TRekord::Odrzucony("same-short-name").Tekst(std::move(tekst)));
      break;
    }
    case AKCJA_NIE_DODAWAC: {
      k.Log.DodajLogSzczegolowy("BLD: " + r.PelnaNazwa + r.SkrotNazwy);
      std::string tekst = t.nieDodawac + r.PelnaNazwa + " " + r.SkrotNazwy;
      k.Log.DodajOdrzut(tekst);
      // The summary line has no counter for it.
      odrzut(k, q, kol, r,
             engine::TRekord::Pominiety("not-added")
                 .Przyczyna("option=NIEDODAJNOWEGO")
                 .Tekst(std::move(tekst))
                 .NieLiczony());
      break;
    }
    default:  // outcomes the CRM does not define for contractors: neither counted nor logged
      break;
  }
  // Only new, updated and unchanged outcomes count as accepted, and the cache also needs a
  // positive CRM id. The key is the source ID read as a 64-bit integer, which importPojedynczy
  // later looks up.
  const bool przyjety = w.akcja == AKCJA_NOWY || w.akcja == AKCJA_ZAKTUALIZOWANY || w.akcja == AKCJA_BEZ_ZMIAN;
  if (przyjety && w.id > 0) k.Cache.Dodaj(kListaKontrahentow, q.fieldAt(static_cast<std::size_t>(kol.ID)).asInt64(), w.id);
}

/// The frame's description shared by both entries; `wszystkie` adds the full import's steps.
engine::TOpisFazy opisFazy(engine::TKontekstImportu& k, bool wszystkie, std::int32_t idKontrahenta,
                           std::optional<TKolumnyKontrahenta>& kol) {
  engine::TOpisFazy o;
  o.etykieta = kEtykieta;
  // Closes the query first, so that the text and :ID are set before the frame opens it again. The
  // single form binds idKontrahenta to :ID.
  o.przygotuj = [&k, wszystkie, idKontrahenta](db::Query& q) {
    q.close();
    ustawTekst(q, ZapytanieKontrahentow(!wszystkie));
    if (!wszystkie) q.param("ID").setInt(idKontrahenta);
  };
  // Column positions belong to the opened result, so they are resolved after every opening. The
  // row callbacks dereference kol, which is only valid once this hook has run.
  o.poOtwarciu = [&k, &kol, wszystkie, idKontrahenta] {
    // The heading is written for the full import, and for a single import only when the id is
    // below 1.
    if (wszystkie || idKontrahenta < 1) k.Log.DodajLogSzczegolowy(kNaglowekSzczegolow);
    kol.emplace(zapytanie(k));
  };
  // A single import keeps the defaults of TOpisFazy: no hook, title, summary, commit on stop or
  // cache list.
  if (!wszystkie) return o;
  o.hak = engine::HAK_KONTRAHENT;
  o.tytul = teksty().rozpoczynam;
  // A stop still commits the contractors handled so far; the summary follows the after-hook.
  o.zatwierdzPrzyZatrzymaniu = true;
  o.podsumowaniePoHaku = true;
  o.listaCache = kListaKontrahentow;
  o.pustaLinia = engine::TPustaLinia::ZPodsumowaniem;
  return o;
}

std::int32_t importPelny(engine::TKontekstImportu& k) {
  // With the option off, nothing runs and -1 is returned.
  if (!k.Opcje.ImportKontrahentow) return -1;
  TLiczniki l;
  std::int32_t wynik = -1;
  std::optional<TKolumnyKontrahenta> kol;
  TKontrahent r;
  engine::TOpisFazy o = opisFazy(k, true, -1, kol);
  o.podsumowanie = [&k, &l](const engine::TWynikFazy& w) {
    const Teksty& t = teksty();
    // Gives a line such as "Nowych: 3, starych: 10, zaktualizowanych: 2", followed by the counts
    // of the two kinds of error. A rate line in contractors per second follows it.
    k.Log.DodajLog(t.nowych + std::to_string(l.nowych) + t.starych + std::to_string(l.starych) +
                   t.zaktualizowanych + std::to_string(l.zaktualizowanych) + t.bledneZaDuzo +
                   std::to_string(l.zaDuzo) + t.bledneSkrot + std::to_string(l.tenSamSkrot));
    engine::DodajLinieTempa(k, w.wiersze, w.ms, t.tempo);
  };
  // Every accepted row overwrites wynik, so the full import returns the CRM id of the last
  // accepted row, or -1 if no row was accepted.
  engine::WykonajFaze(k, zapytanie(k), o, [&](const db::Query& q) { obsluzWiersz(k, q, *kol, r, l, wynik); });
  return wynik;
}

std::int32_t importPojedynczy(engine::TKontekstImportu& k, std::int32_t idKontrahenta) {
  std::int32_t wynik = -1;
  // On a cache hit the stored CRM id is returned and no query runs. This path does not check
  // ImportKontrahentow.
  if (k.Cache.Znajdz(kListaKontrahentow, idKontrahenta, wynik)) return wynik;
  // Resets wynik, so that whatever the lookup left in it is discarded and a miss ends at -1 unless
  // a row is accepted.
  wynik = -1;
  TLiczniki l;
  std::optional<TKolumnyKontrahenta> kol;
  TKontrahent r;
  // A source id with no matching row, or a row the CRM rejects, leaves the result at -1.
  engine::WykonajPojedynczo(k, zapytanie(k), opisFazy(k, false, idKontrahenta, kol),
                            [&](const db::Query& q) { obsluzWiersz(k, q, *kol, r, l, wynik); });
  return wynik;
}

int kolumna(const db::Query& q, const char* nazwa) {
  const int i = q.fieldIndex(nazwa);
  // The error names the missing column and carries the query text, so a changed query fails when
  // it opens rather than reading the wrong column.
  if (i < 0) throw db::DbError(std::string("the contractor query has no column ") + nazwa, 0, q.sql());
  return i;
}

}  // namespace

// Each line ends with CR LF. The "--" comment after the GM_RABATY join runs only to the end of its
// line, so without that line break the WHERE clause would be commented out too.
std::string ZapytanieKontrahentow(bool pojedynczy) {
  // TELEFON1 is the contractor's first phone of type 1 and TELEFON2 the second, both by id. "P.ID + 0"
  // sorts the contractor's few phones instead of walking the whole primary key for every contractor.
  std::string s =
      "select K.ID, K.SHORT_NAME, K.FULL_NAME, K.TAXID, F.REGON, K.C_DATE, D.CONTENT, \r\n"
      "K.STREET, K.PLACE, K.ZIPCODE, K.BUILDING_NUMBER, K.APARTMENT_NUMBER, K.ARCHIWALNY,\r\n"
      "K.PROVINCE, K.COUNTRY, K.PURCHASER, K.DELIVERER, K.CANVASSER, K.POCZTA, \r\n"
      "(Select FIRST 1 NUMBER FROM R3_CONTACT_PHONES P WHERE P.CONTACT_ID = K.ID AND P.TYPE_ID = 1 "
      "ORDER BY P.ID + 0) TELEFON1,\r\n"
      "(Select FIRST 1 SKIP 1 NUMBER FROM R3_CONTACT_PHONES P WHERE P.CONTACT_ID = K.ID AND P.TYPE_ID = 1 "
      "ORDER BY P.ID + 0) TELEFON2,\r\n"
      "(Select FIRST 1 NUMBER FROM R3_CONTACT_PHONES P WHERE P.CONTACT_ID = K.ID AND P.TYPE_ID = 2) FAKS,\r\n"
      "(Select FIRST 1 A.ADDRESS FROM R3_CONTACT_WEB_ADDRESSES A WHERE A.CONTACT_ID = K.ID AND A.TYPE_ID = 4 "
      "ORDER BY A.DEFAULT_ADDRESS DESC) EMAIL,\r\n"
      "(Select FIRST 1 A.ADDRESS FROM R3_CONTACT_WEB_ADDRESSES A WHERE A.CONTACT_ID = K.ID AND A.TYPE_ID = 5 "
      "ORDER BY A.DEFAULT_ADDRESS DESC) WWW,\r\n"
      "KH.RCENY, KH.MAXDLUG, FP.NAZWA FORMAPLATNOSCI, CW.IMIE_PIERWSZE || ' ' || CW.NAZWISKO MANAGER, "
      "CRM.PRIVATE, ET.NAME ZRODLO, CG.NAME GRUPA,\r\n"
      "RA.RABAT1, K.POWIAT, K.GMINA \r\n"
      "from R3_CONTACTS K \r\n"
      "LEFT JOIN R3_CONTACTS_FIRMS F ON K.ID = F.CONTACT_ID \r\n"
      "LEFT JOIN R3_DESCRIPTIONS D ON D.ID = K.DESCRIPTION_ID \r\n"
      "LEFT JOIN GM_KONTRAHENCI KH ON KH.IDK = K.ID \r\n"
      "LEFT JOIN GM_SPOSOBY_ZAP FP ON FP.ID = KH.SPOSOB_ZAP \r\n"
      "LEFT JOIN R3_CONTACTS_CRM CRM ON CRM.CONTACT_ID = K.ID \r\n"
      "LEFT JOIN CRM_RESPONSIBILITIES R ON R.RESP_ID = CRM.RESPONSIBILITY_ID \r\n"
      "LEFT JOIN CRM_OS_PERSONS PR ON PR.ID = R.OS_PERSON_ID \r\n"
      "LEFT JOIN R3_CONTACTS_WORKERS CW ON CW.CONTACT_ID = PR.CONTACT_ID \r\n"
      "LEFT JOIN R3_EXT_TYPES ET ON ET.ID = CRM.LEAD_SOURCE_ID \r\n"
      "LEFT JOIN R3_CONTACT_GROUPS CG ON CG.ID = K.GROUP_ID \r\n"
      "LEFT JOIN GM_RABATY RA On RA.ID = KH.RRABAT AND RA.TYP = 1 --tylko rabaty od ceny, \r\n"
      "Where K.CONTACT_TYPE=0 \r\n";
  // The single form adds its filter to the WHERE clause. The full form orders rows by source ID.
  s += pojedynczy ? "AND K.ID = :ID" : " ORDER BY K.ID";
  return s;
}

// Every column is looked up by name. One missing name makes the constructor throw through kolumna.
TKolumnyKontrahenta::TKolumnyKontrahenta(const db::Query& q)
    : ID(kolumna(q, "ID")),
      SHORT_NAME(kolumna(q, "SHORT_NAME")),
      FULL_NAME(kolumna(q, "FULL_NAME")),
      TAXID(kolumna(q, "TAXID")),
      REGON(kolumna(q, "REGON")),
      CONTENT(kolumna(q, "CONTENT")),
      STREET(kolumna(q, "STREET")),
      PLACE(kolumna(q, "PLACE")),
      ZIPCODE(kolumna(q, "ZIPCODE")),
      BUILDING_NUMBER(kolumna(q, "BUILDING_NUMBER")),
      APARTMENT_NUMBER(kolumna(q, "APARTMENT_NUMBER")),
      ARCHIWALNY(kolumna(q, "ARCHIWALNY")),
      PROVINCE(kolumna(q, "PROVINCE")),
      COUNTRY(kolumna(q, "COUNTRY")),
      PURCHASER(kolumna(q, "PURCHASER")),
      DELIVERER(kolumna(q, "DELIVERER")),
      CANVASSER(kolumna(q, "CANVASSER")),
      POCZTA(kolumna(q, "POCZTA")),
      TELEFON1(kolumna(q, "TELEFON1")),
      TELEFON2(kolumna(q, "TELEFON2")),
      FAKS(kolumna(q, "FAKS")),
      EMAIL(kolumna(q, "EMAIL")),
      WWW(kolumna(q, "WWW")),
      RCENY(kolumna(q, "RCENY")),
      MAXDLUG(kolumna(q, "MAXDLUG")),
      FORMAPLATNOSCI(kolumna(q, "FORMAPLATNOSCI")),
      MANAGER(kolumna(q, "MANAGER")),
      PRIVATE(kolumna(q, "PRIVATE")),
      GRUPA(kolumna(q, "GRUPA")),
      POWIAT(kolumna(q, "POWIAT")),
      GMINA(kolumna(q, "GMINA")) {}

void WypelnijKontrahenta(TKontrahent& r, const db::Query& q, const TKolumnyKontrahenta& kol,
                         const db::TOpcjeGImp& opcje) {
  auto pole = [&q](int i) { return q.fieldAt(static_cast<std::size_t>(i)); };
  auto tekst = [&pole](int i) { return pole(i).asText(); };
  // Resetting first keeps values from the previous row out of fields this row leaves unset.
  r = TKontrahent{};

  // The source id is kept as the decimal text of the 64-bit ID, for example "1024".
  r.IdZrodla = std::to_string(pole(kol.ID).asInt64());
  r.SkrotNazwy = tekst(kol.SHORT_NAME);
  r.PelnaNazwa = upperCase(trim(tekst(kol.FULL_NAME)));
  // An empty full name falls back to the short name as read, which is neither upper-cased nor
  // trimmed.
  if (r.PelnaNazwa.empty()) r.PelnaNazwa = r.SkrotNazwy;
  r.Ulica = tekst(kol.STREET);
  r.NrDomu = tekst(kol.BUILDING_NUMBER);
  r.NrMieszkania = tekst(kol.APARTMENT_NUMBER);
  r.Miejscowosc = tekst(kol.PLACE);
  r.KodPocztowy = tekst(kol.ZIPCODE);
  r.Poczta = tekst(kol.POCZTA);
  r.Kraj = tekst(kol.COUNTRY);
  r.Wojewodztwo = tekst(kol.PROVINCE);
  r.Powiat = tekst(kol.POWIAT);
  r.Gmina = tekst(kol.GMINA);
  r.Regon = tekst(kol.REGON);
  r.Telefon1 = tekst(kol.TELEFON1);
  r.Telefon2 = tekst(kol.TELEFON2);
  r.Fax = tekst(kol.FAKS);
  // An address the CRM cannot hold whole is not sent: cut, it would name another mailbox.
  r.Email = trim(tekst(kol.EMAIL));
  // 80 is also the width AEMAIL is cut to in ZapiszKontrahenta, so a kept address is never
  // shortened there.
  if (r.Email.size() > 80 || !PoprawnyEmail(r.Email)) r.Email.clear();
  r.Www = tekst(kol.WWW);
  r.Opis = pole(kol.CONTENT).asBlob();
  r.IdFormyPlatnosci = IdFormyPlatnosci(tekst(kol.FORMAPLATNOSCI));
  r.Opiekun = tekst(kol.MANAGER);
  r.LimitKredytu = pole(kol.MAXDLUG).asDouble();
  r.GrupaCenowa = GrupaCenowa(pole(kol.RCENY).asInt(), opcje);
  // Note the argument order: UwagiKontrahenta takes the supplier flag before the buyer flag, while
  // TypKontrahenta takes the buyer flag first.
  const bool odbiorca = jeden(q, kol.PURCHASER), dostawca = jeden(q, kol.DELIVERER);
  r.Uwagi = UwagiKontrahenta(r.Opis, dostawca, odbiorca, jeden(q, kol.CANVASSER), jeden(q, kol.ARCHIWALNY));
  r.Nip = tekst(kol.TAXID);
  r.TypKontrahenta = TypKontrahenta(odbiorca, dostawca);
  r.Podgrupa = tekst(kol.GRUPA);
  // The main address holds only the street; the house and apartment numbers go to their own
  // inputs.
  r.Adres = r.Ulica;
  // The post-office name wins unless it is blank. With Poczta "  " and Miejscowosc "Lublin",
  // Miasto is "Lublin".
  r.Miasto = trim(r.Poczta).empty() ? r.Miejscowosc : r.Poczta;
  r.DataWpisu = DateTime::now();
  // Otherwise Status keeps its default from the reset above.
  if (jeden(q, kol.PRIVATE)) r.Status = "PRYWATNY";
}

// The checks run in order DETAL, A, B, C, D and the first match wins. If two options hold the same
// number, the earlier group is used; no match gives -1.
std::int32_t GrupaCenowa(std::int32_t rceny, const db::TOpcjeGImp& o) {
  if (rceny == o.C_CENY_IMPORT_DETAL) return 0;
  if (rceny == o.C_CENY_IMPORT_A) return 1;
  if (rceny == o.C_CENY_IMPORT_B) return 2;
  if (rceny == o.C_CENY_IMPORT_C) return 3;
  if (rceny == o.C_CENY_IMPORT_D) return 4;
  return -1;
}

// " przelew " becomes "PRZELEW" before the lookup. An empty form gives 0, and a form the lookup
// does not know gives 5.
std::int32_t IdFormyPlatnosci(std::string_view formaPlatnosci) {
  const std::string f = upperCase(trim(formaPlatnosci));
  if (f.empty()) return 0;
  const std::int32_t id = ZnajdzFormePlatnosci(f);
  return id < 0 ? 5 : id;
}

std::string TypKontrahenta(bool odbiorca, bool dostawca) {
  if (odbiorca && dostawca) return "ODBIORCA/DOSTAWCA";
  if (odbiorca) return "ODBIORCA";
  if (dostawca) return "DOSTAWCA";
  // A contractor that is neither buyer nor supplier gets an empty type.
  return {};
}

// For an empty description with the supplier and archived flags set, the result is
// "dostawca\r\narchiwalny". A description "X" would come first, followed by a CR LF.
std::string UwagiKontrahenta(std::string_view opis, bool dostawca, bool odbiorca, bool akwizytor, bool archiwalny) {
  std::string u(opis);
  auto dopisz = [&u](const char* slowo) {
    if (!u.empty()) u += kKoniecWiersza;
    u += slowo;
  };
  if (dostawca) dopisz("dostawca");
  if (odbiorca) dopisz("odbiorca");
  if (akwizytor) dopisz("akwizytor");
  if (archiwalny) dopisz("archiwalny");
  return u;
}

const std::array<const char*, 73>& ParametryImportuKontrahenta() {
  // The three outputs come first, then the 70 inputs in the exact order the procedure must declare
  // them.
  static const std::array<const char*, 73> p = {
      "OIDKONTRAHENTA", "OAKCJA", "OSPOSZNAL",
      "AIDSYSTEM", "AIDKONTRAHENTZEW", "AIDTABELIKONTRAHENT", "AIDTABELIKONTRAHENTZEW", "ANUMERDOKZEW",
      "AWERSJAZRODLA", "AIDOPERATORA", "ASKROTNAZWY", "APELNANAZWA", "ANIP", "AREGON", "ADATAWPISU", "AUWAGI",
      "AFIRMA", "AIDCENTRALI", "AIDODDZIALU", "AADRES", "AMIASTO", "AKODPOCZTOWY", "AADRESDOM",
      "AADRESMIESZKANIE", "AWOJEWODZTWO", "AKRAJ", "AADRESKOR", "AMIASTOKOR", "AKODPOCZTOWYKOR", "AADRESDOMKOR",
      "AADRESMIESZKANIEKOR", "AWOJEWODZTWOKOR", "AKRAJKOR", "ATYPKONTRAHENTA", "AUSUNIETY", "ATELEFON1",
      "ATELEFON2", "AFAX", "AEMAIL", "AWWW", "ASKYPE", "ANRDEALERSKI", "AEXXLOGIN", "AIDZRODLOKONTAKTU",
      "AGRUPACENOWA", "AKIERUNEK", "AIDPOLECAJACEGO", "ATELEFONKOMORKOWY", "ALIMITWARTOSC", "AODSETKIPROCENT",
      "AIDGRUPAMANAGEROW", "AIDFORMYPLATNOSCI", "ATERMINPLATNOSCI", "AIDPODGRUPY", "AFAKTKLUCZ",
      "AOPCJE_KONTRAHENCIWSZYSTKIEDANE", "AOPCJE_KONTRAHENCIDANETELEADR", "AOPCJE_KONTRAHENCILIMITKREDYTU",
      "AOPCJE_KONTRAHENCIMANAGER", "AOPCJE_KONTRAHENCINIPREGON", "AOPCJE_KONTRAHENCIODDZIALY",
      "AOPCJE_SZUKACNIPSKROT", "AOPCJE_SZUKACNIP", "AOPCJE_SZUKACSKROT", "AOPCJE_SZUKACNAZWA",
      "AOPCJE_SZUKACFAKTKLUCZ", "AOPCJE_NIEDODAJNOWEGO", "AMANAGER", "ASTATUS", "AZRODLOKONTAKTU",
      "AOPCJE_AKTUALIZACJI", "APODGRUPA", "ARABATPROC",
  };
  return p;
}

TWynikKontrahenta ZapiszKontrahenta(db::StoredProc& sp, const TKontrahent& r, const db::TOpcjeGImp& o) {
  // The procedure is prepared before its input names are read, because inputNames describes the
  // prepared procedure.
  sp.prepare();
  // Values go by position: a procedure declared otherwise would take them into the wrong inputs.
  const auto& nazwy = ParametryImportuKontrahenta();
  const auto& wejscia = sp.inputNames();
  // The procedure must declare exactly 70 inputs, with the same names in the same order as entries
  // 3 to 72; otherwise nothing is bound.
  if (wejscia.size() != nazwy.size() - 3 ||
      !std::equal(wejscia.begin(), wejscia.end(), nazwy.begin() + 3))
    throw db::DbError(sp.name() + " does not declare the inputs this import binds (" +
                      std::to_string(wejscia.size()) + " inputs)");

  // p(n): parameter n of the declared list, the outputs 0 to 2 included.
  auto p = [&sp](std::size_t n) { return sp.input(n - 3); };
  auto flaga = [](bool b) { return b ? 1 : 0; };
  std::string nip = r.Nip;
  // Apostrophes are removed from the NIP before it is cut to 20 characters, so "12'34" is sent as
  // "1234".
  nip.erase(std::remove(nip.begin(), nip.end(), '\''), nip.end());

  p(3).setInt(kIdSystemu);
  p(4).setText(cut(r.IdZrodla, 100));
  // The same table number is sent for both the CRM table and the source table.
  p(5).setInt(kTabelaKontrahentow);
  p(6).setInt(kTabelaKontrahentow);
  // The short name is sent twice: cut to 50 as ANUMERDOKZEW and to 30 as ASKROTNAZWY.
  p(7).setText(cut(r.SkrotNazwy, 50));
  p(8).setInt(o.WERSJAZRODLA);
  p(9).setInt(o.IDOPERATORA);
  p(10).setText(cut(r.SkrotNazwy, 30));
  p(11).setText(cut(r.PelnaNazwa, 250));
  p(12).setText(cut(nip, 20));
  p(13).setText(cut(r.Regon, 13));
  p(14).setDateTime(r.DataWpisu);
  p(15).setBlob(r.Uwagi);
  p(16).setInt(r.Firma);
  p(17).setInt(-1);  // AIDCENTRALI
  p(18).setInt(o.IDODDZIALU);
  p(19).setText(cut(r.Adres, 250));
  p(20).setText(cut(r.Miasto, 80));
  p(21).setText(cut(r.KodPocztowy, 10));
  p(22).setText(cut(r.NrDomu, 10));
  p(23).setText(cut(r.NrMieszkania, 10));
  p(24).setText(cut(r.Wojewodztwo, 80));
  p(25).setText(cut(r.Kraj, 80));
  p(26).setText(cut(r.AdresKor, 250));
  p(27).setText(cut(r.MiastoKor, 80));
  p(28).setText(cut(r.KodPocztowyKor, 10));
  p(29).setText(cut(r.NrDomuKor, 10));
  p(30).setText(cut(r.NrMieszkaniaKor, 10));
  p(31).setText(cut(r.WojewodztwoKor, 80));
  p(32).setText(cut(r.KrajKor, 80));
  p(33).setText(cut(r.TypKontrahenta, 80));
  p(34).setInt(0);  // AUSUNIETY
  p(35).setText(cut(r.Telefon1, 20));
  p(36).setText(cut(r.Telefon2, 20));
  p(37).setText(cut(r.Fax, 20));
  p(38).setText(cut(r.Email, 80));
  p(39).setText(cut(r.Www, 250));
  p(40).setText(cut(r.Komunikator, 32));
  p(41).setText("");  // ANRDEALERSKI
  p(42).setText(cut(r.Login, 30));
  p(43).setInt(-1);  // AIDZRODLOKONTAKTU
  p(44).setInt(r.GrupaCenowa);
  p(45).setText(cut(r.Kierunek, 6));
  p(46).setInt(-1);  // AIDPOLECAJACEGO
  p(47).setText(cut(r.TelefonKomorkowy, 20));
  p(48).setDouble(r.LimitKredytu);
  p(49).setDouble(0);  // AODSETKIPROCENT
  p(50).setInt(-1);    // AIDGRUPAMANAGEROW
  p(51).setInt(r.IdFormyPlatnosci);
  p(52).setInt(r.TerminPlatnosci);
  p(53).setInt(-1);  // AIDPODGRUPY
  p(54).setInt(r.FaktKlucz);
  p(55).setInt(flaga(o.KontrahenciWszystkieDane));
  p(56).setInt(flaga(o.KontrahenciDaneTeleAdresowe));
  p(57).setInt(flaga(o.KontrahenciLimitKredytu));
  p(58).setInt(flaga(o.KontrahenciManager));
  p(59).setInt(flaga(o.KontrahenciNIPREGON));
  p(60).setInt(0);  // branches are never passed
  p(61).setInt(o.SZUKACNIPSKROT);
  p(62).setInt(o.SZUKACNIP);
  p(63).setInt(o.SZUKACSKROT);
  p(64).setInt(o.SZUKACNAZWA);
  // The fact-key search is switched off for a record whose FaktKlucz is -1, whatever the option
  // says.
  p(65).setInt(r.FaktKlucz == -1 ? 0 : o.SZUKACFAKTKLUCZ);
  p(66).setInt(o.NIEDODAJNOWEGO);
  p(67).setText(cut(r.Opiekun, 121));
  p(68).setText(cut(r.Status, 80));
  p(69).setText(cut(r.ZrodloKontaktu, 80));
  p(70).setInt(o.OPCJEAKTUALIZACJI);
  p(71).setText(cut(r.Podgrupa, 80));
  p(72).setDouble(r.RabatProcent);

  sp.execute();
  TWynikKontrahenta w;
  // Only OIDKONTRAHENTA and OAKCJA are read; OSPOSZNAL is left unread.
  w.id = sp.output("OIDKONTRAHENTA").asInt();
  // Only the low byte is the action: an OAKCJA of 0x0104 gives 4.
  w.akcja = sp.output("OAKCJA").asInt() & 0xFF;
  return w;
}

std::int32_t ImportujKontrahentow(engine::TKontekstImportu& k, std::int32_t AIdKontrahenta) {
  // -1 selects the full import. Any other value is taken as one source contractor id and goes
  // through the cache first.
  return AIdKontrahenta == -1 ? importPelny(k) : importPojedynczy(k, AIdKontrahenta);
}

}  // namespace kerv::phases
