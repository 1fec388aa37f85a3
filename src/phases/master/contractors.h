#pragma once
// The contractors phase: source contractors (R3_CONTACTS of contact type 0 with
// their company data, description, trade terms, CRM data, caretaker and group)
// each sent to SP_IMPORTUJKONTRAHENTA, which decides between new, updated,
// unchanged and refused; accepted ones are paired in mapping-cache list 1.
// Two entries: the full import of the run order, and the single-contractor
// import that later phases call for a contractor the cache does not know yet.

#include "db/options.h"
#include "db/query.h"
#include "db/stored_proc.h"
#include "engine/import_context.h"
#include "phases/source_system.h"
#include "platform/datetime.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kerv::phases {

/// Mapping-cache list of contractors: source contractor id -> CRM contractor id.
inline constexpr int kListaKontrahentow = 1;
/// IMPEKSP table number of contractors, on both sides.
inline constexpr std::int32_t kTabelaKontrahentow = 25;

/// Outcomes of SP_IMPORTUJKONTRAHENTA (low byte of OAKCJA).
enum TAkcjaKontrahenta : int {
  AKCJA_NOWY = 0,
  AKCJA_ZAKTUALIZOWANY = 1,
  AKCJA_BEZ_ZMIAN = 4,
  AKCJA_ZA_DUZO_PASUJACYCH = 5,  ///< more than one CRM contractor matches
  AKCJA_TEN_SAM_SKROT = 6,       ///< another CRM contractor has the same short name
  AKCJA_NIE_DODAWAC = 7,         ///< the options forbid adding a new contractor
};

/// One source contractor as the CRM procedure receives it (CP1250 texts), in
/// the order of the record; reset to these defaults before every row.
struct TKontrahent {
  std::string IdZrodla;            ///< source id, decimal
  std::string SkrotNazwy;
  std::string PelnaNazwa;          ///< FULL_NAME trimmed and upper-cased, else the short name as read
  std::string Ulica;
  std::string NrDomu;
  std::string NrMieszkania;
  std::string Miejscowosc;
  std::string KodPocztowy;
  std::string KodPocztowyKor;
  std::string Poczta;
  std::string Kraj;
  std::string Wojewodztwo;
  std::string Powiat;              ///< not sent
  std::string Gmina;               ///< not sent
  std::string Regon;
  std::string Telefon1, Telefon2, Fax;
  std::string Email;               ///< trimmed; empty when not an acceptable address
  std::string Www;
  std::string Opis;
  std::int32_t TerminPlatnosci = 0;
  std::int32_t IdFormyPlatnosci = 0;
  std::int32_t FaktKlucz = -1;     ///< invoice key; -1: none
  std::string Login;
  std::string Opiekun;             ///< caretaker
  double LimitKredytu = 0;
  double RabatProcent = 0;
  std::int32_t GrupaCenowa = -1;
  std::string Kierunek;
  std::string TelefonKomorkowy;
  std::string Komunikator;
  std::int32_t Firma = 1;
  std::string Uwagi;
  std::string Nip;
  std::string TypKontrahenta;
  std::string Podgrupa;
  std::string Adres;
  std::string AdresKor;
  std::string Miasto;
  std::string MiastoKor, NrDomuKor, NrMieszkaniaKor, WojewodztwoKor, KrajKor;
  DateTime DataWpisu;
  std::string Status;
  std::string ZrodloKontaktu;
};

/// The contractor query: the full form (every contractor, by id) or the single
/// form (one contractor, parameter ID). Lines end in CR LF.
std::string ZapytanieKontrahentow(bool pojedynczy);

/// Column positions of the contractor query, looked up once per opened result.
struct TKolumnyKontrahenta {
  explicit TKolumnyKontrahenta(const db::Query& q);
  int ID, SHORT_NAME, FULL_NAME, TAXID, REGON, CONTENT, STREET, PLACE, ZIPCODE, BUILDING_NUMBER,
      APARTMENT_NUMBER, ARCHIWALNY, PROVINCE, COUNTRY, PURCHASER, DELIVERER, CANVASSER, POCZTA, TELEFON1,
      TELEFON2, FAKS, EMAIL, WWW, RCENY, MAXDLUG, FORMAPLATNOSCI, MANAGER, PRIVATE, GRUPA, POWIAT, GMINA;
};

/// Fills the record from the query's current row; the entry date is now.
void WypelnijKontrahenta(TKontrahent& r, const db::Query& q, const TKolumnyKontrahenta& kol,
                         const db::TOpcjeGImp& opcje);

/// Price group of a source price level: 0 retail, 1 to 4 levels A to D (the
/// first configured identifier that equals it, in that order), else -1.
std::int32_t GrupaCenowa(std::int32_t rceny, const db::TOpcjeGImp& opcje);
/// Payment form id of the source's payment method name: 0 when blank, the
/// matching form, or 5 ("Inne") when no form matches.
std::int32_t IdFormyPlatnosci(std::string_view formaPlatnosci);
/// "ODBIORCA/DOSTAWCA", "ODBIORCA", "DOSTAWCA" or empty.
std::string TypKontrahenta(bool odbiorca, bool dostawca);
/// The description followed by the role words "dostawca", "odbiorca",
/// "akwizytor", "archiwalny" that apply, one per line (CR LF).
std::string UwagiKontrahenta(std::string_view opis, bool dostawca, bool odbiorca, bool akwizytor, bool archiwalny);

/// Declared parameters of SP_IMPORTUJKONTRAHENTA: the three outputs, then the 70 inputs.
const std::array<const char*, 73>& ParametryImportuKontrahenta();

/// What the procedure answered.
struct TWynikKontrahenta {
  int akcja = -1;              ///< low byte of OAKCJA
  std::int32_t id = -1;        ///< OIDKONTRAHENTA
};

/// The binder: binds the record and the options to SP_IMPORTUJKONTRAHENTA by
/// position in its declared order (texts cut to their widths), executes it in
/// the procedure's transaction and reads OIDKONTRAHENTA and OAKCJA. A procedure
/// whose declared inputs are not the expected ones is refused before anything
/// is bound.
TWynikKontrahenta ZapiszKontrahenta(db::StoredProc& sp, const TKontrahent& r, const db::TOpcjeGImp& opcje);

/// AIdKontrahenta -1: the full import (when ImportKontrahentow is on); returns
/// the CRM id of the last contractor accepted, or -1.
/// Any other id: the single-contractor import, answering from the cache when it
/// can; otherwise the contractor is imported inside the caller's transaction
/// (never committed). Returns its CRM id, or -1 when it is not in the source, not
/// a contractor or refused.
std::int32_t ImportujKontrahentow(engine::TKontekstImportu& k, std::int32_t AIdKontrahenta = -1);

}  // namespace kerv::phases
