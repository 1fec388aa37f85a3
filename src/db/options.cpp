#include "db/options.h"

#include "db/query.h"
#include "platform/cp1250.h"

#include <charconv>
#include <cstdint>
#include <optional>

namespace kerv::db {

namespace {

std::optional<std::int64_t> toInt(std::string_view s) {
  std::int64_t v = 0;
  if (s.empty()) return std::nullopt;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::int32_t> toInt32(std::string_view s) {
  auto v = toInt(s);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

}  // namespace

std::vector<std::string> podzielTekstPrzecinkowy(std::string_view s) {
  std::vector<std::string> items;
  std::size_t i = 0, n = s.size();
  auto skipBlanks = [&] {
    while (i < n && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  };
  skipBlanks();
  while (i < n) {
    std::string item;
    if (s[i] == '"') {
      ++i;
      while (i < n) {
        if (s[i] == '"') {
          if (i + 1 < n && s[i + 1] == '"') {
            item.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item.push_back(s[i++]);
      }
      // Anything glued to the closing quote up to the next separator belongs to the item.
      while (i < n && s[i] != ',' && static_cast<unsigned char>(s[i]) > ' ') item.push_back(s[i++]);
    } else {
      while (i < n && s[i] != ',' && static_cast<unsigned char>(s[i]) > ' ') item.push_back(s[i++]);
    }
    items.push_back(std::move(item));
    skipBlanks();
    if (i < n && s[i] == ',') {
      ++i;
      skipBlanks();
      if (i >= n) items.emplace_back();  // a trailing comma ends in an empty item
    }
  }
  return items;
}

std::string wartoscPozycji(const std::vector<std::string>& items, std::string_view name) {
  for (const auto& it : items) {
    std::size_t eq = it.find('=');
    if (eq == std::string::npos) continue;
    if (sameText(std::string_view(it).substr(0, eq), name)) return it.substr(eq + 1);
  }
  return {};
}

void ParsujCzcionke(std::string_view spec, TCzcionka& font) {
  std::string t = trim(spec);
  if (t.empty()) return;
  auto next = [&t](std::size_t& from, bool rest) {
    if (from == std::string::npos || from > t.size()) return std::string();
    std::size_t c = rest ? std::string::npos : t.find(',', from);
    std::string part = t.substr(from, c == std::string::npos ? std::string::npos : c - from);
    from = c == std::string::npos ? std::string::npos : c + 1;
    return part;
  };
  std::size_t comma = t.find(',');
  // Without a comma there is no name: the whole text is taken as what follows it.
  std::size_t pos = comma == std::string::npos ? std::string::npos : comma + 1;
  font.name = comma == std::string::npos ? std::string() : t.substr(0, comma);
  // Size and style are ints: a number beyond them is no size or style, not a wrapped one.
  auto size = toInt32(trim(next(pos, false)));
  font.size = size ? *size : 9;
  auto style = toInt32(trim(next(pos, false)));
  font.style = style ? *style : 0;
  auto color = toInt(trim(next(pos, true)));
  font.color = color ? *color : TCzcionka::kButtonText;
}

void WczytajInfoBlob(TOpcjeGImp& o, std::string_view infoBlob) {
  o.C_CENY_IMPORT_DETAL = o.C_CENY_IMPORT_A = o.C_CENY_IMPORT_B = o.C_CENY_IMPORT_C = o.C_CENY_IMPORT_D = -1;
  o.MaskaCenOpisu = 0;
  o.C_OPIS_TOWARU_DO = 1;
  o.CzcionkaOpisu = std::make_shared<TCzcionka>();
  ParsujCzcionke("MS Sans Serif,8,0,0", *o.CzcionkaOpisu);

  auto items = podzielTekstPrzecinkowy(infoBlob);
  auto price = [&](const char* key, std::int32_t& field, int bit) {
    std::string v = wartoscPozycji(items, key);
    if (v.empty()) return;
    auto n = toInt(v);
    field = n && *n >= INT32_MIN && *n <= INT32_MAX ? static_cast<std::int32_t>(*n) : -1;
    o.MaskaCenOpisu = ustawBit(bit, o.MaskaCenOpisu, true);
  };
  price("C_CENY_IMPORT_DETAL", o.C_CENY_IMPORT_DETAL, 0);
  o.MaskaCenOpisu = ustawBit(1, o.MaskaCenOpisu, true);
  price("C_CENY_IMPORT_A", o.C_CENY_IMPORT_A, 2);
  price("C_CENY_IMPORT_B", o.C_CENY_IMPORT_B, 3);
  price("C_CENY_IMPORT_C", o.C_CENY_IMPORT_C, 4);
  price("C_CENY_IMPORT_D", o.C_CENY_IMPORT_D, 5);
  if (auto n = toInt(wartoscPozycji(items, "C_OPIS_TOWARU_DO")); n && *n >= INT32_MIN && *n <= INT32_MAX)
    o.C_OPIS_TOWARU_DO = static_cast<std::int32_t>(*n);
  std::string font = wartoscPozycji(items, "C_OPIS_FONT");
  if (!font.empty()) ParsujCzcionke(font, *o.CzcionkaOpisu);
}

void WczytajKonfiguracje(TOpcjeGImp& o, const Query& row) {
  auto i32 = [&row](const char* name) { return row.field(name).asInt(); };
  auto text = [&row](const char* name) { return row.field(name).asText(); };

  const std::int32_t opcje = i32("OPCJE");
  const std::int32_t imp = i32("OPCJEIMPORTU");
  const std::int32_t akt = i32("OPCJEAKTUALIZACJI");
  o.KATALOG1 = text("KATALOG1");
  o.NAZWASKROTKON = text("NAZWASKROTKON");
  o.MAGAZYNDEF = text("MAGAZYNDEF");
  o.WERSJAZRODLA = i32("WERSJAZRODLA");
  o.IDOPERATORA = i32("IDOPERATORA");

  o.LogSzczegolowy = bitUstawiony(0, opcje);
  o.FakturyOperatorNazwa = false;
  o.CenaZakupu = false;
  o.KontrahenciOddzialy = false;
  o.OPCJEAKTUALIZACJI = akt;
  o.KontrahenciWszystkieDane = bitUstawiony(0, akt);
  o.KontrahenciDaneTeleAdresowe = bitUstawiony(1, akt);
  o.KontrahenciLimitKredytu = bitUstawiony(2, akt);
  o.KontaktyWszystkieDane = bitUstawiony(10, akt);
  o.KontaktyDaneTeleAdresowe = bitUstawiony(11, akt);
  o.KontrahenciNIPREGON = bitUstawiony(12, akt);
  o.KontaktyNazwiskoStanowisko = bitUstawiony(14, akt);
  o.KontaktyNipPesel = bitUstawiony(15, akt);
  o.TowaryWszystkieDane = bitUstawiony(16, akt);

  WczytajInfoBlob(o, row.field("INFOBLOB").asText());

  o.OPCJEIMPORTU = imp;
  o.SZUKACNIPSKROT = bitUstawiony(8, imp) ? 1 : 0;
  o.SZUKACNIP = bitUstawiony(9, imp) ? 1 : 0;
  o.SZUKACSKROT = bitUstawiony(10, imp) ? 1 : 0;
  o.SZUKACNAZWA = bitUstawiony(11, imp) ? 1 : 0;
  o.SZUKACFAKTKLUCZ = bitUstawiony(12, imp) ? 1 : 0;
  o.NIEDODAJNOWEGO = bitUstawiony(13, imp) ? 1 : 0;
  o.ImportTowarow = bitUstawiony(1, imp);
  o.ImportKontrahentow = bitUstawiony(2, imp);
  o.ImportKontaktow = bitUstawiony(3, imp);
  o.ImportDokumentowHandlowych = bitUstawiony(4, imp);
  o.KontrahenciManager = bitUstawiony(7, imp);
  o.ImportDokumentowWM = bitUstawiony(21, imp);
  o.ImportStanow = bitUstawiony(22, imp);
  o.ArchiwizacjaTowarow = bitUstawiony(25, imp);
  o.ArchiwizacjaKontrahentow = bitUstawiony(26, imp);
  o.ArchiwizacjaPowiadomOpiekuna = bitUstawiony(27, imp);
  o.ArchiwizacjaPowiadomAdmina = bitUstawiony(28, imp);
  o.ImportZdjec = bitUstawiony(29, imp);
  o.ImportOpisow = bitUstawiony(30, imp);
  o.KontrahenciBEZNIP = bitUstawiony(31, imp);

  o.SERWER = text("SERWER");
  o.SCIEZKA = trim(text("SCIEZKA"));
  o.MaBazeKonfig = !o.SCIEZKA.empty();
  o.LOGIN = text("LOGIN");
  o.HASLO = text("HASLO");
  o.IDODDZIALU = i32("IDODDZIALU");
  o.DATAOSTATNIEGO = row.field("DATAOSTATNIEGO").asDateTime();
  o.DATANASTEPNEGO = row.field("DATANASTEPNEGO").asDateTime();
  o.INTERWALAUTOIMP = row.field("INTERWALAUTOIMP").asDateTime();
  o.OKRESANALIZY = i32("OKRESANALIZY");

  if (o.C_OPIS_TOWARU_DO == 0) {
    o.ImportOpisow = false;
    o.MaskaCenOpisu = ustawBit(6, o.MaskaCenOpisu, true);
  }
}

}  // namespace kerv::db
