// Goods of the sample source: groups, units, goods with barcodes, descriptions
// and pictures, price lists for the price kinds, and stock lots per warehouse.
#include "host/databases/generator_internal.h"

#include "platform/cp1250.h"

#include <cmath>

namespace kerv::host::gen {

namespace {

// The values match the ids that generateGoods gives the GM_MIARY rows, because unitNames lists the
// units in the same order and nextId counts from 1, so reordering either list breaks every unit
// reference.
enum Unit { kSzt = 1, kKg, kM, kL, kOpak, kKpl, kM2, kMb, kPara, kT, kRolka, kGodz, kUsl };

// One group of goods; weight is its relative share of drawn goods, so with the weights below
// summing to 77, "Narzędzia ręczne" gets about 10 of every 77 goods.
struct GroupDef {
  const char* name;
  const char* code;
  int weight;
  // The unit a product gets when its text names none, as in "name" or "name||variants".
  int unit;
  int vatId;  // STAWKI id: 1 23%, 2 8%, 3 5%, 4 0%, 5 zw, 6 np
  // Bounds of the purchase price, drawn log-uniformly between them in generateGoods.
  double priceLo, priceHi;
  // Services get no stock lots, barcode, weight, minimum stock, brand or attribute.
  bool service;
  std::vector<const char*> products;  // "name" or "name|unit"
  std::vector<const char*> variants;
  // An empty entry writes NULL, as does 40% of the rest.
  std::vector<const char*> pkwiu;
  // Empty entries mean no attribute, so two empties out of four make half the drawn attributes
  // blank.
  std::vector<const char*> attributes;  // appended now and then after the variant
};

// A product is "name", "name|unit" or "name|unit|variant;variant;...": its own
// variants where the group's would not fit it.
const std::vector<GroupDef>& groupDefs() {
  // Built once on first call; the position of a group is load-bearing, since its index plus 1 is
  // its GM_GRUPYT id and index 10 is the drinks group given 8% VAT.
  static const std::vector<GroupDef> g = {
      {"Narzędzia ręczne", "NR", 10, kSzt, 1, 4, 300, false,
       {"Młotek ślusarski||300 g;500 g;800 g;1000 g", "Klucz płaski dwustronny||8x10 mm;13x17 mm;17x19 mm;22x24 mm",
        "Wkrętak krzyżakowy||PH1;PH2;PH3;PZ2", "Szczypce uniwersalne||160 mm;180 mm;200 mm",
        "Piła ręczna do drewna||400 mm;500 mm;550 mm", "Poziomica aluminiowa||400 mm;600 mm;1000 mm;2000 mm",
        "Kombinerki izolowane||1000 V;180 mm", "Przecinak ślusarski||200 mm;250 mm",
        "Zestaw kluczy nasadowych|kpl|1/4\";1/2\";94 el.;108 el.", "Pilnik płaski||200 mm;250 mm;zdzierak",
        "Kielnia murarska||160 mm;200 mm;trapezowa", "Szpachla nierdzewna||40 mm;60 mm;100 mm"},
       {"standard"},
       {"25.73.30.0", "25.73.10.0"},
       {"", "", "seria PRO", "z rękojeścią dwukomponentową"}},
      {"Elektronarzędzia", "EN", 4, kSzt, 1, 120, 2500, false,
       {"Wiertarka udarowa||500 W;710 W;1010 W", "Szlifierka kątowa||125 mm;230 mm;850 W",
        "Wkrętarka akumulatorowa||12 V;18 V;18 V 2 akumulatory", "Pilarka tarczowa||1200 W;1400 W;190 mm",
        "Młotowiertarka SDS-Plus||800 W;1100 W", "Opalarka||2000 W", "Wyrzynarka||650 W;750 W",
        "Szlifierka oscylacyjna||240 W;300 W"},
       {"standard"},
       {"28.24.11.0"},
       {"", "", "z walizką", "w kartonie"}},
      {"Farby i lakiery", "FL", 8, kSzt, 1, 12, 400, false,
       {"Farba emulsyjna", "Farba akrylowa", "Lakier do drewna||bezbarwny 0,75 l;bezbarwny 2,5 l;połysk 0,75 l",
        "Emalia ftalowa", "Grunt głęboko penetrujący||1 l;5 l;10 l", "Bejca wodna||orzech 0,5 l;mahoń 0,5 l;dąb 0,5 l",
        "Farba do elewacji", "Lakierobejca||orzech 2,5 l;palisander 0,75 l;tik 2,5 l"},
       {"biała 10 l", "śnieżnobiała 5 l", "kość słoniowa 2,5 l", "szara 0,9 l", "grafitowa 2,5 l", "zielona 0,75 l",
        "żółta 5 l"},
       {"20.30.12.0", "20.30.11.0"},
       {"", "", "premium", "do wnętrz"}},
      {"Materiały budowlane", "MB", 9, kSzt, 1, 2, 120, false,
       {"Cement portlandzki CEM I 42,5||25 kg", "Zaprawa murarska||25 kg;5 kg", "Klej do płytek||25 kg;5 kg;elastyczny 20 kg",
        "Gips szpachlowy||2 kg;20 kg", "Pustak ceramiczny||P+W 25 cm;38 cm", "Bloczek betonowy||12 cm;24 cm",
        "Płyta gipsowo-kartonowa|m2|12,5 mm;wodoodporna 12,5 mm", "Wełna mineralna|m2|100 mm;150 mm",
        "Piasek płukany|kg|0-2 mm", "Żwir płukany|t|8-16 mm;2-8 mm", "Siatka zbrojeniowa|m2|fi 6 oczko 15 cm"},
       {"standard"},
       {"23.51.12.0", "23.61.11.0", ""},
       {""}},
      {"Elektryka", "EL", 8, kSzt, 1, 1, 200, false,
       {"Przewód YDY|mb|3x1,5 450/750 V;3x2,5 450/750 V;5x2,5", "Przewód OWY|mb|3x1,5;3x2,5",
        "Gniazdo podwójne z uziemieniem||białe;kremowe;IP44", "Łącznik schodowy||biały;kremowy",
        "Puszka podtynkowa||fi 60;fi 60 głęboka", "Wyłącznik nadprądowy||B16;B20;C16",
        "Rura karbowana|m|fi 16;fi 20", "Listwa zasilająca||5 gniazd 3 m;3 gniazda 1,5 m"},
       {"standard"},
       {"27.32.13.0", "27.33.13.0"},
       {""}},
      {"Hydraulika", "HY", 7, kSzt, 1, 2, 600, false,
       {"Rura PEX|m|16 mm;20 mm", "Kolano mosiężne||1/2\";3/4\";1\"", "Zawór kulowy||1/2\";3/4\";1\"",
        "Syfon umywalkowy||chrom;biały", "Wężyk przyłączeniowy||30 cm;50 cm;1/2\" 40 cm",
        "Taśma teflonowa|rolka|12 mm x 12 m", "Bateria umywalkowa||chrom;stojąca;ścienna", "Uszczelka gumowa||1/2\";3/4\""},
       {"standard"},
       {"28.14.13.0", "22.21.29.0"},
       {""}},
      {"Oświetlenie", "OS", 5, kSzt, 1, 5, 450, false,
       {"Żarówka LED E27||9 W ciepła barwa;15 W neutralna barwa;5 W", "Świetlówka liniowa T8||18 W;36 W",
        "Lampa sufitowa||LED 24 W;plafon 2xE27", "Kinkiet ścienny||1xE14;LED 6 W", "Naświetlacz LED||30 W IP65;50 W IP65",
        "Taśma LED|m|12 V ciepła;12 V RGB"},
       {"standard"},
       {"27.40.15.0"},
       {""}},
      {"Ogród", "OG", 6, kSzt, 1, 3, 350, false,
       {"Wąż ogrodowy|mb|1/2\";3/4\"", "Sekator||nożycowy;kowadełkowy", "Grabie metalowe||12 zębów;16 zębów",
        "Konewka||5 l;10 l", "Ziemia uniwersalna|kg|", "Nawóz do trawnika||1 kg;5 kg;10 kg",
        "Nasiona trawy||sportowa 1 kg;cień 1 kg;5 kg", "Donica ceramiczna||fi 20 cm;fi 30 cm;antracyt"},
       {"standard"},
       {"20.15.79.0", "25.73.10.0"},
       {""}},
      {"Chemia gospodarcza", "CH", 6, kSzt, 1, 2, 60, false,
       {"Płyn do mycia naczyń||0,5 l;1 l;5 l", "Proszek do prania||2 kg;6 kg", "Odkamieniacz||0,5 l;1 l",
        "Środek do czyszczenia łazienek||0,75 l;cytrynowy", "Mydło w płynie||0,5 l;5 l",
        "Płyn do szyb||0,5 l;1 l", "Ręczniki papierowe|rolka|2 rolki;zbiorcze 12 rolek"},
       {"standard"},
       {"20.41.32.0"},
       {""}},
      {"Artykuły biurowe", "AB", 6, kSzt, 1, 1, 90, false,
       {"Papier ksero A4 80 g|opak|500 ark.;5 x 500 ark.", "Segregator A4||5 cm;7,5 cm", "Długopis żelowy||niebieski;czarny;czerwony",
        "Zszywacz||24/6;do 30 kartek", "Koperta C4||samoprzylepna;z okienkiem", "Teczka z gumką||A4;A4 zielona",
        "Karteczki samoprzylepne||76x76 mm;neonowe", "Toner do drukarki||czarny;XL"},
       {"standard"},
       {"17.23.14.0", "32.99.12.0"},
       {""}},
      {"Żywność i napoje", "ZY", 3, kSzt, 3, 2, 80, false,
       {"Kawa ziarnista||1 kg;500 g", "Herbata czarna ekspresowa||100 torebek;25 torebek",
        "Woda mineralna niegazowana||1,5 l;0,5 l;zgrzewka 6 x 1,5 l", "Cukier biały|kg|", "Ciastka maślane||200 g;1 kg",
        "Sok jabłkowy||1 l;0,3 l"},
       {"standard"},
       {"10.83.11.0", "11.07.11.0"},
       {""}},
      {"Książki i prasa", "KS", 1, kSzt, 3, 10, 120, false,
       {"Poradnik majsterkowicza", "Katalog materiałów budowlanych", "Kalendarz książkowy", "Atlas drogowy Polski"},
       {"wyd. II", "oprawa twarda", "A5", "B5"},
       {"58.11.1"},
       {""}},
      {"Usługi", "US", 3, kGodz, 1, 50, 900, true,
       {"Usługa transportowa|usl|do 50 km;powyżej 50 km", "Montaż instalacji||", "Cięcie płyt na wymiar|usl|",
        "Doradztwo techniczne||;w dni wolne", "Wynajem rusztowania||doba;tydzień", "Serwis elektronarzędzi|usl|"},
       {""},
       {"49.41.19.0", "43.22.12.0", ""},
       {""}},
      {"Opakowania zwrotne", "OZ", 1, kSzt, 6, 10, 80, false,
       {"Paleta EUR||1200x800", "Skrzynka plastikowa||600x400", "Bęben na kabel||duży;mały"},
       {""},
       {""},
       {""}},
  };
  return g;
}

// A brand is appended to 40% of non-service goods.
const char* const kBrands[] = {"Grotex", "Polmet", "Kowal", "Mistral", "Stalwerk", "Żuraw", "Bober", "Tarnex",
                               "Wiślan", "Orlik"};

// "590" plus nine random digits, then the check digit over the first 12 digits weighted 1, 3, 1,
// 3, ... from the left.
std::string ean13(Rng& r) {
  std::string d = "590";
  for (int i = 0; i < 9; ++i) d.push_back(static_cast<char>('0' + r.below(10)));
  int sum = 0;
  for (int i = 0; i < 12; ++i) sum += (d[static_cast<std::size_t>(i)] - '0') * (i % 2 ? 3 : 1);
  // The outer modulo turns a result of 10 into 0: a weighted sum of 40 gives check digit 0, a sum
  // of 37 gives 3.
  d.push_back(static_cast<char>('0' + (10 - sum % 10) % 10));
  return d;
}

// Seven random digits weighted 3, 1, 3, ... from the left, then the check digit computed as for
// EAN-13.
std::string ean8(Rng& r) {
  std::string d;
  for (int i = 0; i < 7; ++i) d.push_back(static_cast<char>('0' + r.below(10)));
  int sum = 0;
  for (int i = 0; i < 7; ++i) sum += (d[static_cast<std::size_t>(i)] - '0') * (i % 2 ? 1 : 3);
  d.push_back(static_cast<char>('0' + (10 - sum % 10) % 10));
  return d;
}

// Any tag not listed, such as "para" or "godz", falls back to pieces.
int unitOf(std::string_view tag) {
  if (tag == "kg") return kKg;
  if (tag == "m") return kM;
  if (tag == "l") return kL;
  if (tag == "opak") return kOpak;
  if (tag == "kpl") return kKpl;
  if (tag == "m2") return kM2;
  if (tag == "mb") return kMb;
  if (tag == "t") return kT;
  if (tag == "rolka") return kRolka;
  if (tag == "usl") return kUsl;
  return kSzt;
}

/// The stock lots of a good: deliveries spread over the warehouses.
void stockLots(Context& ctx, Rng& r, Table& lots, const Good& g) {
  // Returns before drawing anything, so a service consumes no numbers from r here.
  if (g.service) return;
  double u = r.unit();
  // Lot counts: 15% none, 35% one, 30% two, 15% three, 5% four.
  int n = u < 0.15 ? 0 : u < 0.5 ? 1 : u < 0.8 ? 2 : u < 0.95 ? 3 : 4;
  int totalWeight = 0;
  for (const auto& w : ctx.warehouses) totalWeight += w.weight;
  for (int i = 0; i < n; ++i) {
    int warehouse = 0;
    double w = r.unit();
    // 2% of lots get no warehouse and 3% go to the last archived warehouse; with none archived the
    // id stays 0 and is written as NULL.
    if (w < 0.02) {
      warehouse = 0;  // a lot not yet assigned to a warehouse
    } else if (w < 0.05) {
      for (const auto& h : ctx.warehouses)
        if (h.archived) warehouse = h.id;
    } else {
      // A weighted pick: with weights 5, 3, 2 and k = 6, the first warehouse leaves k = 1, which
      // is below 3, so the second is chosen.
      int k = static_cast<int>(r.below(static_cast<std::uint32_t>(totalWeight)));
      for (const auto& h : ctx.warehouses) {
        if (k < h.weight) {
          warehouse = h.id;
          break;
        }
        k -= h.weight;
      }
    }
    // Goods sold by measure get 0.5 to 500 rounded to three decimals; counted goods get zero 5% of
    // the time, otherwise 1 plus a skewed draw, so 1 to 200.
    double qty = g.fractional ? std::round(r.range(0.5, 500) * 1000) / 1000 : (r.chance(0.05) ? 0 : 1 + r.skewed(200));
    lots.put(lots.nextId()).put(g.id).putRef(warehouse).put(qty);
    if (r.chance(0.05))
      lots.putNull();
    else
      lots.put(std::round(g.purchase * r.range(0.9, 1.1) * 10000) / 10000);
    // A receipt day within the 365 days starting at firstDay.
    lots.put(DateTime(ctx.firstDay.value + r.below(365))).insert();
  }
}

}  // namespace

// Expects ctx.warehouses and ctx.discountIds filled by earlier areas, and leaves ctx.goods for
// later ones; per good it writes the description and picture first, so their ids can be
// referenced, then the goods row, price lines and stock lots.
void generateGoods(Context& ctx) {
  Loader& l = *ctx.loader;
  Rng r = Rng::stream(ctx.options.seed, "goods");
  // Picture bytes come from their own stream, so a change in picture sizes does not shift any draw
  // of the goods stream.
  Rng pictures = Rng::stream(ctx.options.seed, "pictures");
  const Words& w = words();
  const auto& defs = groupDefs();

  Table groups(l, "GM_GRUPYT", "ID, NAZWA", "GEN_GM_GRUPYT");
  // Group ids run 1, 2, ... in the order of groupDefs, which the GRUPA column relies on.
  for (const auto& g : defs) groups.put(groups.nextId()).put(cp(g.name)).insert();

  Table units(l, "GM_MIARY", "ID, SKROT, NAZWA", "GEN_GM_MIARY");
  static const char* const unitNames[][2] = {{"szt.", "sztuka"},       {"kg", "kilogram"},     {"m", "metr"},
                                             {"l", "litr"},            {"opak.", "opakowanie"}, {"kpl.", "komplet"},
                                             {"m2", "metr kwadratowy"}, {"mb", "metr bieżący"}, {"para", "para"},
                                             {"t", "tona"},            {"rolka", "rolka"},       {"godz.", "godzina"},
                                             {"usł.", "usługa"}};
  for (const auto& u : unitNames) units.put(units.nextId()).put(cp(u[0])).put(cp(u[1])).insert();

  Table lists(l, "GM_GENCEN", "ID, NAZWA, DATAZMIANY", "GEN_GM_GENCEN");
  const int year = ctx.lastDay.decode().year;
  struct ListDef {
    std::string name;
    DateTime changed;
  };
  // The fraction adds a time of day (0.375 is 09:00); the basic list is dated 30 days before
  // firstDay, the promotion 10 days before lastDay.
  const ListDef listDefs[] = {
      {cp("Cennik podstawowy ") + std::to_string(year - 1), DateTime(ctx.firstDay.value - 30 + 0.375)},
      {cp("Cennik ") + std::to_string(year), DateTime(ctx.firstDay.value + 150 + 0.5)},
      {cp("Cennik hurtowy – aktualizacja"), DateTime(ctx.lastDay.value - 45 + 0.6)},
      {cp("Promocja – wyprzedaż sezonowa"), DateTime(ctx.lastDay.value - 10 + 0.3)},
  };
  // Kept so the price-line helper can turn list positions 0 to 3 into ids.
  int listIds[4];
  for (int i = 0; i < 4; ++i) {
    listIds[i] = lists.nextId();
    lists.put(listIds[i]).put(listDefs[i].name).put(listDefs[i].changed).insert();
  }

  Table goods(l, "GM_TOWARY",
              "ID, SKROT, SKROT2, NAZWA, KOD_KRESKOWY, PKWIU, GRUPA, JEDNOSTKA, STAWKAVAT, RABAT, UWAGI, RYSUNEK, "
              "WAGAB, STANMIN, ARCHIWALNY",
              "GEN_GM_TOWARY");
  Table blobs(l, "GM_BLOB", "ID, TEKST", "GEN_GM_BLOB");
  Table pics(l, "GM_RYSUNKI", "ID, NAZWA, OBRAZ", "GEN_GM_RYSUNKI");
  Table prices(l, "GM_GENCENPOZ", "ID, ID_GLOWKI, ID_TOWARU, IDCENY, CENA_SPRZ_NETTO_PLN", "GEN_GM_GENCENPOZ");
  Table lots(l, "GM_MAGAZYN", "ID, ID_TOWAR, MAGNUM, ILOSC, CENA_ZAKUPU, DATA_PRZYJECIA", "GEN_GM_MAGAZYN");

  int totalWeight = 0;
  for (const auto& g : defs) totalWeight += g.weight;
  // 1000 goods at scale 1, never fewer than 20.
  const int n = ctx.count(1000, 20);
  ctx.goods.reserve(static_cast<std::size_t>(n));
  // Indexed by STAWKI id: ids 4 to 6 all carry 0%, ids 7 and 8 the old 22% and 7%.
  static const int vatPercentOf[] = {0, 23, 8, 5, 0, 0, 0, 22, 7};

  for (int i = 0; i < n; ++i) {
    int k = static_cast<int>(r.below(static_cast<std::uint32_t>(totalWeight)));
    std::size_t gi = 0;
    while (k >= defs[gi].weight) k -= defs[gi++].weight;
    const GroupDef& def = defs[gi];

    Good g;
    g.id = goods.nextId();
    g.service = def.service;
    std::string product = r.pick(def.products);
    int unit = def.unit;
    std::string variant;
    // "Rura PEX|m|16 mm;20 mm" gives product "Rura PEX", unit kM and own variants "16 mm" and "20
    // mm"; "Młotek ślusarski||300 g;..." keeps the group's unit; "name|unit" with no second bar
    // draws the group's variants.
    if (auto bar = product.find('|'); bar != std::string::npos) {
      std::string rest = product.substr(bar + 1);
      product.resize(bar);
      auto bar2 = rest.find('|');
      if (!rest.substr(0, bar2).empty()) unit = unitOf(rest.substr(0, bar2));
      if (bar2 != std::string::npos) {
        std::vector<std::string> own;
        std::string list = rest.substr(bar2 + 1);
        // Empty pieces are kept, so "||;w dni wolne" yields a blank variant or "w dni wolne", and
        // "Cukier biały|kg|" yields only a blank one.
        for (std::size_t from = 0;;) {
          auto semi = list.find(';', from);
          own.push_back(list.substr(from, semi == std::string::npos ? std::string::npos : semi - from));
          if (semi == std::string::npos) break;
          from = semi + 1;
        }
        variant = r.pick(own);
      } else {
        variant = r.pick(def.variants);
      }
    } else {
      variant = r.pick(def.variants);
    }
    // "standard" stands for no variant in the name.
    if (variant == "standard") variant.clear();
    g.unitId = unit;
    // These units make stock lot quantities fractional.
    g.fractional = unit == kKg || unit == kM || unit == kL || unit == kMb || unit == kM2 || unit == kT;
    // For services the chance is not drawn at all, since the condition stops at def.service.
    std::string attribute = def.service || !r.chance(0.3) ? "" : r.pick(def.attributes);
    g.name = cp(product);
    if (!variant.empty()) g.name += " " + cp(variant);
    if (!attribute.empty()) g.name += " " + cp(attribute);
    if (!def.service && r.chance(0.4)) g.name += " " + cp(r.pick(kBrands));
    // Rare names: 0.5% product and variant split by CRLF, 0.3% a mix of LF and CR, 1% an overlong
    // tail that the column width cuts.
    double nu = r.unit();
    if (nu < 0.005) {
      g.name = cp(product) + "\r\n" + cp(variant);  // typed with a line break
    } else if (nu < 0.008) {
      g.name = cp(product) + "\n" + cp(attribute) + "\r" + cp(variant);
    } else if (nu < 0.018) {
      g.name += cp(" – opakowanie zbiorcze, towar sprowadzany na indywidualne zamówienie klienta, "
                   "czas realizacji do 14 dni roboczych od daty wpłaty zaliczki, cena nie obejmuje transportu "
                   "ani montażu");
    }

    // The catalogue index: mostly the group code and a number.
    double su = r.unit();
    // 0.3% copy the index of an earlier good, giving duplicates; 1% use code, product in
    // upper-case ASCII cut to 28 characters and padded id; about 8.7% "nr.42"; the rest "NR-00042"
    // for id 42.
    if (!ctx.goods.empty() && su < 0.003) {
      g.index = ctx.goods[r.below(static_cast<std::uint32_t>(ctx.goods.size()))].index;
    } else if (su < 0.013) {
      g.index = std::string(def.code) + "-" + upperCase(asciiLower(cp(product))).substr(0, 28) + "-" + padded(g.id, 5);
    } else if (su < 0.10) {
      g.index = asciiLower(def.code) + "." + std::to_string(g.id);
    } else {
      g.index = std::string(def.code) + "-" + padded(g.id, 5);
    }

    int vatId = def.vatId;
    double vu = r.unit();
    // This draw is overridden when one of the rare cases below also hits.
    if (gi == 10 && vu < 0.4) vatId = 2;  // drinks at 8%
    if (vu > 0.997) vatId = 0;             // no rate given
    else if (vu > 0.995) vatId = 99;       // a rate missing from the rate table
    else if (vu > 0.985) vatId = 7;        // the old rate
    // Unknown ids (0, 99) count as 23%, and the old rates map to current ones: id 7 gives 22 and
    // then 23, id 8 gives 7 and then 8.
    g.vatPercent = vatId >= 1 && vatId <= 8 ? vatPercentOf[vatId] : 23;
    if (g.vatPercent == 22 || g.vatPercent == 7) g.vatPercent = g.vatPercent == 22 ? 23 : 8;
    g.archived = r.chance(0.03);

    // Log-uniform: with bounds 4 and 300 and a draw of 0.5, exp((ln 4 + ln 300) / 2) is about
    // 34.64.
    g.purchase = money(std::exp(std::log(def.priceLo) + r.unit() * (std::log(def.priceHi) - std::log(def.priceLo))));
    if (g.purchase < 0.01) g.purchase = 0.01;
    // Retail is 30 to 70% over purchase; kinds 2 to 5 step down by 5, 10, 14 and 18%, kind 5 is
    // absent 10% of the time, kind 6 sits at 97% for 30% of goods, and kind 7 equals purchase for
    // 20%.
    double retail = money(g.purchase * r.range(1.3, 1.7));
    g.price[1] = retail;
    g.price[2] = money(retail * 0.95);
    g.price[3] = money(retail * 0.90);
    g.price[4] = money(retail * 0.86);
    g.price[5] = r.chance(0.1) ? 0 : money(retail * 0.82);
    g.price[6] = r.chance(0.3) ? money(retail * 0.97) : 0;
    g.price[7] = r.chance(0.2) ? g.purchase : 0;

    // 30% of goods get a description; 2% of those are empty, the rest 2 to 5 sentences joined by
    // CRLF or a space.
    int description = 0;
    if (r.chance(0.3)) {
      description = blobs.nextId();
      std::string text;
      if (!r.chance(0.02)) {
        int sentences = r.between(2, 5);
        for (int s = 0; s < sentences; ++s) {
          if (s) text += r.chance(0.5) ? "\r\n" : " ";
          text += r.pick(w.descriptionSentences);
        }
      }
      blobs.put(description).putBlob(text).insert();
    }
    int picture = 0;
    // 20% get a picture named after the lower-case index; 5% of those have no image, the others
    // are 16, 24 or 32 pixels square.
    if (r.chance(0.2)) {
      picture = pics.nextId();
      pics.put(picture).put("zdjecie_" + asciiLower(g.index) + ".png");
      if (r.chance(0.05))
        pics.putNull();
      else
        pics.putBlob(tinyPng(pictures, 16 + 8 * static_cast<int>(pictures.below(3))));
      pics.insert();
    }

    // Values must follow the column list of GM_TOWARY exactly, since Table binds them by position.
    goods.put(g.id).put(g.index);
    if (r.chance(0.5)) goods.put("KAT-" + padded(r.below(1000000), 6)); else goods.putNull();
    goods.put(g.name);
    double bu = r.unit();
    // Services and 15% of goods have no barcode, 5% EAN-8, 80% EAN-13.
    if (def.service || bu < 0.15) goods.putNull();
    else if (bu < 0.2) goods.put(ean8(r));
    else goods.put(ean13(r));
    std::string pk = r.pick(def.pkwiu);
    if (pk.empty() || r.chance(0.4)) goods.putNull(); else goods.put(pk);
    // Group id, matching the GM_GRUPYT ids written above.
    goods.put(static_cast<int>(gi) + 1);
    if (r.chance(0.005)) goods.putNull(); else goods.put(unit);
    // Id 0 is written as NULL, while 99 is written as is.
    goods.putRef(vatId);
    if (r.chance(0.1)) goods.put(r.pick(ctx.discountIds)); else goods.putNull();
    goods.putRef(description).putRef(picture);
    // Weight 0.05 to 30 to four decimals.
    goods.put(def.service ? 0.0 : std::round(r.range(0.05, 30) * 10000) / 10000);
    // Half the entries are zero, so half the goods have no minimum stock.
    static const double minimums[] = {0, 0, 0, 0, 0, 0, 5, 10, 20, 50, 100, 2.5};
    goods.put(def.service ? 0.0 : r.pick(minimums));
    goods.put(g.archived ? 1 : 0).insert();

    // Price lists: the basic list has every kind; later lists change some goods.
    auto line = [&](int list, int kind, double price) {
      prices.put(prices.nextId()).put(listIds[list]).put(g.id).put(kind).put(price).insert();
    };
    // The basic list holds every existing kind at 94%; 40% of goods reappear in list 1 at 98% for
    // kinds 1 to 5, 20% in list 2 at current prices for kinds 2 to 5, and 5% in the promotion at
    // 85% of retail.
    for (int kind = 1; kind <= 7; ++kind)
      if (g.price[kind] > 0) line(0, kind, money(g.price[kind] * 0.94));
    if (r.chance(0.4))
      for (int kind = 1; kind <= 5; ++kind)
        if (g.price[kind] > 0) line(1, kind, money(g.price[kind] * 0.98));
    if (r.chance(0.2))
      for (int kind = 2; kind <= 5; ++kind)
        if (g.price[kind] > 0) line(2, kind, g.price[kind]);
    if (r.chance(0.05)) line(3, 1, money(g.price[1] * 0.85));

    // Draws from r, so lot draws interleave with the next good's.
    stockLots(ctx, r, lots, g);
    // Moved only after stockLots has read it; later areas refer to goods by position in ctx.goods.
    ctx.goods.push_back(std::move(g));
  }
}

}  // namespace kerv::host::gen
