#pragma once
// The contact persons phase: every person of the source (R3_PERSONS) sent to
// SP_IMPORTKONTAKTY with the CRM id of its contractor, which the single-contractor
// import brings into the CRM first when this run has not met it yet. The CRM
// decides between new, updated, unchanged, an empty name and an ambiguous match.

#include "db/options.h"
#include "db/query.h"
#include "db/stored_proc.h"
#include "engine/import_context.h"
#include "phases/source_system.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kerv::phases {

/// IMPEKSP table number of contact persons, on both sides.
inline constexpr std::int32_t kTabelaKontaktow = 24;
/// Name of the procedure the general component of the CRM module is prepared with.
inline constexpr const char* kProceduraKontaktow = "SP_IMPORTKONTAKTY";

/// Outcomes of SP_IMPORTKONTAKTY (low byte of OAKCJA).
enum TAkcjaKontaktu : int {
  KONTAKT_NOWY = 0,
  KONTAKT_ZAKTUALIZOWANY = 1,
  KONTAKT_PUSTA_NAZWA = 3,  ///< skipped: the name is empty
  KONTAKT_BEZ_ZMIAN = 4,
  KONTAKT_ZA_DUZO = 5,      ///< more than one CRM person matches
};

/// One source person as the CRM procedure receives it (CP1250 texts), in the
/// order of the record; reset to these defaults before every row. Texts are
/// whole; the binder cuts them.
struct TKontakt {
  std::int32_t IdZrodla = -1;
  std::int32_t IdKontrahentaZrodla = -1;  ///< CONTACT_ID, NULL read as 0
  std::string Stanowisko;
  std::string Decyzyjnosc;
  std::int32_t Plec = -1;                 ///< 0 female, 1 male, -1 unknown
  std::string Nazwa;                      ///< upper-cased and trimmed
  std::string Kraj, Wojewodztwo;          ///< upper-cased and trimmed
  std::string Ulica, NrDomu, NrMieszkania;
  std::string Miejscowosc;                ///< upper-cased and trimmed
  std::string KodPocztowy;
  std::string Telefon1, Telefon2;
  std::string TelefonKomorkowy;
  std::string Email;                      ///< trimmed; empty when not an acceptable address
  std::int8_t Glowny = 0;
  std::string Fax;
  std::string Kierunek;
  std::string Pokoj, PokojKor;
  std::string Pesel;
  std::string Www;
  std::string Nip;
  std::string Komunikator;
  std::int32_t IdKontrahenta = -1;        ///< the CRM contractor, from the single-contractor import
};

/// Sex from the source's SEX: 0 for a text beginning with "F", 1 for "M",
/// -1 otherwise (lower-case letters included).
std::int32_t PlecKontaktu(std::string_view sex);

/// The contact query, its lines joined by CR LF.
std::string ZapytanieKontaktow();

/// Column positions of the contact query, looked up once per opened result.
struct TKolumnyKontaktu {
  explicit TKolumnyKontaktu(const db::Query& q);
  std::size_t ID, CONTACT_ID, KONTAKT, JOB_TITLE, TELEFON1, TELEFON2, FAKS, EMAIL, STREET, ZIPCODE, PLACE, COUNTRY,
      SEX, PROVINCE, BUILDING_NUMBER, APARTMENT_NUMBER, PERSONAL_NUMBER, WWW, TAXID;
};

/// Resets the record and fills it from the query's current row, all but the
/// CRM contractor id.
void WypelnijKontakt(TKontakt& r, const db::Query& q, const TKolumnyKontaktu& kol);

/// Declared parameters of SP_IMPORTKONTAKTY: the two outputs, then the 61 inputs.
const std::array<const char*, 63>& ParametryImportuKontaktu();

/// Gives the component the procedure's name and prepares it, refusing a
/// procedure whose declared inputs are not the ones the binder fills by position.
void PrzygotujImportKontaktow(db::StoredProc& sp);

/// What the procedure answered.
struct TWynikKontaktu {
  int akcja = -1;        ///< low byte of OAKCJA
  std::int32_t id = -1;  ///< OID
};

/// The binder: binds the record and the options to SP_IMPORTKONTAKTY by
/// position (texts cut to their widths, the correspondence address equal to
/// the main one, the entry date now), executes it in the procedure's
/// transaction and reads OID and OAKCJA.
TWynikKontaktu ZapiszKontakt(db::StoredProc& sp, const TKontakt& r, const db::TOpcjeGImp& opcje);

/// The phase, when ImportKontaktow is on.
void ImportujKontakty(engine::TKontekstImportu& k);

}  // namespace kerv::phases
