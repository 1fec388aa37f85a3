#pragma once
// The options record of one import configuration: the KONFIMPORT row turned
// into connection texts, plain values and one flag per option bit, plus the
// settings kept as key=value items in the row's INFOBLOB.

#include "platform/datetime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kerv::db {

class Query;

/// Font for goods descriptions turned into rich text.
struct TCzcionka {
  std::string name = "MS Sans Serif";
  int size = 8;
  int style = 0;                         ///< 1 bold, 2 italic, 4 underline, 8 strike-out
  std::int64_t color = 0;                ///< colour value; 0x80000008 is the system button-text colour
  static constexpr std::int64_t kButtonText = 0x80000008;
};

/// Applies a font specification "name,size,style,colour" to the font.
void ParsujCzcionke(std::string_view spec, TCzcionka& font);

/// Splits comma text: items separated by commas or blanks; an item in double
/// quotes may hold both, a doubled double quote standing for one.
std::vector<std::string> podzielTekstPrzecinkowy(std::string_view text);

/// The value of name=value among the items (name without regard to letter case), or empty.
std::string wartoscPozycji(const std::vector<std::string>& items, std::string_view name);

inline bool bitUstawiony(int bit, std::int64_t value) {
  return (static_cast<std::uint32_t>(value) & (1u << (bit & 31))) != 0;
}
inline std::int32_t ustawBit(int bit, std::int32_t value, bool on) {
  auto v = static_cast<std::uint32_t>(value), m = 1u << (bit & 31);
  return static_cast<std::int32_t>(on ? (v | m) : (v & ~m));
}

struct TOpcjeGImp {
  std::int32_t IdSesji = 0;
  std::int32_t IdBlokady = 0;
  std::int32_t IdKonfImport = 0;
  std::string SERWER;
  std::string SCIEZKA;
  bool MaBazeKonfig = false;
  std::string LOGIN;
  std::string HASLO;
  std::int32_t WERSJAZRODLA = 0;
  bool LogSzczegolowy = false;
  std::string KATALOG1;
  DateTime CzasStartu;
  DateTime DATAOSTATNIEGO;
  DateTime DATANASTEPNEGO;
  DateTime INTERWALAUTOIMP;
  std::int32_t OPCJEAKTUALIZACJI = 0;
  std::int32_t OPCJEIMPORTU = 0;

  // OPCJEIMPORTU bits
  bool ImportTowarow = false;                 // 1
  bool ImportKontrahentow = false;            // 2
  bool ImportKontaktow = false;               // 3
  bool ImportDokumentowHandlowych = false;    // 4
  bool KontrahenciManager = false;            // 7
  bool ImportDokumentowWM = false;            // 21
  bool ImportStanow = false;                  // 22
  bool ArchiwizacjaTowarow = false;           // 25
  bool ArchiwizacjaKontrahentow = false;      // 26
  bool ArchiwizacjaPowiadomOpiekuna = false;  // 27
  bool ArchiwizacjaPowiadomAdmina = false;    // 28
  bool ImportZdjec = false;                   // 29
  bool ImportOpisow = false;                  // 30
  bool KontrahenciBEZNIP = false;             // 31
  // OPCJEAKTUALIZACJI bits
  bool KontrahenciWszystkieDane = false;      // 0
  bool KontrahenciDaneTeleAdresowe = false;   // 1
  bool KontrahenciLimitKredytu = false;       // 2
  bool KontaktyWszystkieDane = false;         // 10
  bool KontaktyDaneTeleAdresowe = false;      // 11
  bool KontrahenciNIPREGON = false;           // 12
  bool KontaktyNazwiskoStanowisko = false;    // 14
  bool KontaktyNipPesel = false;              // 15
  bool TowaryWszystkieDane = false;           // 16
  // Always off: the configuration load clears them.
  bool KontrahenciOddzialy = false;
  bool FakturyOperatorNazwa = false;
  bool CenaZakupu = false;

  std::string NAZWASKROTKON;
  std::int32_t IDODDZIALU = 0;
  std::int32_t IDOPERATORA = 0;
  std::int32_t OKRESANALIZY = 0;
  // Contractor matching, OPCJEIMPORTU bits 8 to 13 (1 = on).
  std::int32_t SZUKACNIPSKROT = 0;
  std::int32_t SZUKACNIP = 0;
  std::int32_t SZUKACSKROT = 0;
  std::int32_t SZUKACNAZWA = 0;
  std::int32_t SZUKACFAKTKLUCZ = 0;
  std::int32_t NIEDODAJNOWEGO = 0;
  std::string MAGAZYNDEF;
  std::int32_t C_CENY_IMPORT_DETAL = -1;
  std::int32_t C_CENY_IMPORT_A = -1;
  std::int32_t C_CENY_IMPORT_B = -1;
  std::int32_t C_CENY_IMPORT_C = -1;
  std::int32_t C_CENY_IMPORT_D = -1;
  std::int32_t MaskaCenOpisu = 0;
  /// Shared with the main window, which owns it; the import thread only reads it.
  std::shared_ptr<TCzcionka> CzcionkaOpisu = std::make_shared<TCzcionka>();
  std::int32_t C_OPIS_TOWARU_DO = 1;

  const std::string& DomyslnySkrotKontrahenta() const { return NAZWASKROTKON; }
};

/// Fills the record from the current row of "select * from KONFIMPORT ...".
void WczytajKonfiguracje(TOpcjeGImp& o, const Query& row);

/// Fills the INFOBLOB-derived settings (price identifiers, their mask, the
/// description target and font) from the INFOBLOB text.
void WczytajInfoBlob(TOpcjeGImp& o, std::string_view infoBlob);

}  // namespace kerv::db
