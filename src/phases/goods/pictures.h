#pragma once
// Pictures and descriptions of goods: for every source good (resolved, and
// imported when missing, through the single-good import) its picture, byte for
// byte, and its description as an RTF document in the configured description
// font, sent to the CRM through SP_IMPORTUJTOWARYZDJECIA.

#include "db/options.h"
#include "db/query.h"
#include "db/stored_proc.h"
#include "engine/import_context.h"
#include "platform/rtf.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kerv::phases {

/// One good's picture and description as SP_IMPORTUJTOWARYZDJECIA takes them;
/// reset to these values before every source row.
struct TTowarOpis {
  std::string Skrot;                     ///< SKROT, for the log lines
  std::string NazwaZalacznika;           ///< not filled by this import
  std::string NazwaTowaru;               ///< NAZWA
  std::int32_t RozmiarPelny = 0;
  std::int32_t RozmiarSkompresowany = 0;
  std::string Atrybut;
  std::int32_t IdTowaru = -1;            ///< CRM good
  std::string Zdjecie;                   ///< the picture's bytes; empty: none
  std::string OpisRtf;                   ///< the RTF document; empty when descriptions are not imported
};

/// Outcome codes of SP_IMPORTUJTOWARYZDJECIA (not those of the goods procedure).
inline constexpr std::int32_t ZD_NOWY = 0;
inline constexpr std::int32_t ZD_ZAKTUALIZOWANY = 1;
inline constexpr std::int32_t ZD_BEZ_ZMIAN = 2;
inline constexpr std::int32_t ZD_BRAK_TOWARU = 3;

/// The phase's source query: every source good with its picture and its
/// description, in good id order.
inline constexpr const char* kZapytanieZdjecIOpisow =
    "Select T.ID_TOWARU, T.SKROT, T.NAZWA, R.OBRAZ, O.TEKST, \r\n"
    " case When R.OBRAZ IS NULL then 0 else 1 end JestZdjecie, \r\n"
    " case When O.TEKST IS NULL then 0 else 1 end JestOpis \r\n"
    " FROM GM_TOWARY T \r\n"
    " LEFT JOIN GM_RYSUNKI R ON R.ID = T.RYSUNEK \r\n"
    " LEFT JOIN GM_BLOB O ON O.ID = T.UWAGI \r\n"
    " ORDER BY T.ID_TOWARU";

/// Column positions of the source query, looked up once it is open; a missing
/// column is a database error.
struct TKolumnyZdjec {
  explicit TKolumnyZdjec(const db::Query& q);
  std::size_t id, skrot, nazwa, obraz, tekst, jestZdjecie;

 private:
  static std::size_t idx(const db::Query& q, const char* nazwa);
};

/// From the current row of the source query, what the options ask for: the
/// description as an RTF document (ImportOpisow) and the picture's bytes
/// (ImportZdjec, when the good has one). False when there is neither to send.
bool WypelnijZdjecieIOpis(TTowarOpis& t, const db::Query& q, const TKolumnyZdjec& c, const db::TOpcjeGImp& o,
                          const platform::RtfWriter& rtf);

/// The update mask for the rest of a run that imports pictures or
/// descriptions: with bit 16 (every goods field) bits 7 (picture) and 8
/// (description) set; then bit 7 cleared without pictures and bit 8 without
/// descriptions.
std::int32_t MaskaAktualizacjiZdjec(std::int32_t maska, bool zdjecia, bool opisy);

/// The description font as the RTF writer takes it.
platform::RtfFont CzcionkaRtf(const db::TCzcionka& czcionka);

/// Binds SP_IMPORTUJTOWARYZDJECIA by position in its declared order, executes
/// it and returns OAKCJA.
std::int32_t ZapiszZdjecieIOpis(db::StoredProc& sp, const TTowarOpis& t, const db::TOpcjeGImp& o);

/// When ImportZdjec or ImportOpisow is on: adjusts OPCJEAKTUALIZACJI of the
/// run's options (MaskaAktualizacjiZdjec), then sends every source good's
/// picture and/or description in one CRM transaction, committed at the end.
void ImportujZdjeciaIOpisy(engine::TKontekstImportu& k);

}  // namespace kerv::phases
