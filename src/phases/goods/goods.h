#pragma once
// Goods with their prices: every good of the source (or one good on demand)
// sent to the CRM through SP_IMPORTUJTOWAR, with its group, unit, VAT rate,
// five sales prices, purchase price, the quantity over the selected warehouses
// and, when so configured, its description.

#include "db/options.h"
#include "db/query.h"
#include "db/stored_proc.h"
#include "engine/import_context.h"
#include "phases/source_system.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kerv::phases {

/// One good as SP_IMPORTUJTOWAR takes it. Texts are whole; the binder cuts them.
struct TTowar {
  std::string IdZrodlowy;        ///< ID_TOWARU as decimal text
  std::string IndeksKatalogowy;  ///< SKROT
  std::string KodKreskowy;
  std::string SkrotNazwy;        ///< SKROT again, sent upper-cased
  std::string Nazwa;             ///< line breaks already replaced by blanks
  std::int32_t Archiwalny = 0;
  std::int32_t IloscDni = 0;
  std::int32_t Handlowy = 0;
  std::int32_t Promocyjny = 0;
  double CenaDetal = 0;
  double Cena1 = 0, Cena2 = 0, Cena3 = 0, Cena4 = 0;
  double CenaZakupu = 0;
  std::int32_t Serwisowy = 0;
  std::string Klasyfikacja;      ///< PKWIU
  double Ilosc = 0;
  double StanMin = 0;
  double MaxRabat = 0;
  std::string Kod;               ///< SKROT2
  std::int32_t Produkcyjny = 0;
  double Masa = 0;
  double Dlugosc = 0, Szerokosc = 0, Wysokosc = 0;
  std::int32_t IdFormuly = 0;
  double Wspolczynnik = 0;
  std::int32_t IdFormulyGwar = -1;
  std::int32_t Produkt = 0;
  std::int32_t IdGwarancji = -1;
  std::string GrupaTowarowa;
  std::string Podgrupa;
  std::string Vat;               ///< "23%", or empty
  std::string Jm;
  std::string Magazyn;           ///< never filled here; shown (empty) in the rejection text
  std::string Modyfikator;       ///< description sent in AMODYFIKATOR, or empty
  std::int32_t IdRodzaju = -1;

  /// Back to the state before a source row: texts empty, numbers 0, the five
  /// kind flags from bits 15 to 19 of OPCJEIMPORTU, the three ids -1.
  void Resetuj(const db::TOpcjeGImp& o);
};

/// Outcome codes of SP_IMPORTUJTOWAR.
inline constexpr std::int32_t TW_NOWY = 0;
inline constexpr std::int32_t TW_BEZ_ZMIAN = 1;
inline constexpr std::int32_t TW_ZMIENIONY = 2;
inline constexpr std::int32_t TW_ODRZUCONY = 3;  ///< the catalogue index belongs to another source good

/// IMPEKSP table number of goods, on both sides.
inline constexpr std::int32_t kTabelaTowarow = 42;

struct TWynikTowaru {
  std::int32_t akcja = -1;     ///< OAKCJA
  std::int32_t idTowaru = -1;  ///< OIDTOWAR
};

/// Column positions of the goods source query, looked up once per opened result.
struct TKolumnyTowaru {
  explicit TKolumnyTowaru(const db::Query& q);
  std::size_t id, kodKreskowy, skrot, nazwa, pkwiu, skrot2, wagab, grupa, stawkaVat, jm, stanMin, rabat, tekst,
      cenaHurt1, cenaHurt2, cenaHurt3, cenaHurt4, cenaDetal, ilosc, cenaZakupu;

 private:
  static std::size_t idx(const db::Query& q, std::string_view nazwa);
};

/// Fills a reset record from the current row of the goods query: everything
/// but the VAT text, which comes from the configuration database.
void WypelnijTowar(TTowar& t, const db::Query& q, const TKolumnyTowaru& c, const db::TOpcjeGImp& o);

/// Binds SP_IMPORTUJTOWAR by position in its declared order (texts cut to the
/// parameter widths), executes it and reads OIDTOWAR and OAKCJA.
TWynikTowaru ZapiszTowar(db::StoredProc& sp, const TTowar& t, const db::TOpcjeGImp& o);

/// The goods source query: price columns per configured identifier, quantity
/// and purchase price over the warehouses of `listaId`; the whole table in
/// ID_TOWARU order, or one good (parameter AID_ARTYKULU).
std::string TekstZapytaniaTowarow(const db::TOpcjeGImp& o, const std::string& listaId, bool jedenTowar);

/// `AIdTowaru` -1: imports every good (when ImportTowarow is on) and returns -1.
/// Otherwise returns the CRM id of that one source good: from mapping cache
/// list 0 when it is there, else after importing it inside the caller's CRM
/// transaction (no commit); -1 when the good is missing from the source, was
/// rejected, or failed. With ImportStanow off the good's stock is imported
/// right after it.
std::int32_t ImportujTowary(engine::TKontekstImportu& k, std::int32_t AIdTowaru);

}  // namespace kerv::phases
