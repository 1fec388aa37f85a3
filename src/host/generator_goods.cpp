// Goods of the sample source: groups, units, goods with barcodes, descriptions
// and pictures, price lists for the price kinds, and stock lots per warehouse.
#include "host/generator_internal.h"

#include "platform/cp1250.h"

#include <cmath>

namespace kerv::host::gen {

namespace {

enum Unit { kSzt = 1, kKg, kM, kL, kOpak, kKpl, kM2, kMb, kPara, kT, kRolka, kGodz, kUsl };

struct GroupDef {
  const char* name;
  const char* code;
  int weight;
  int unit;
  int vatId;  // STAWKI id: 1 23%, 2 8%, 3 5%, 4 0%, 5 zw, 6 np
  double priceLo, priceHi;
  bool service;
  std::vector<const char*> products;  // "name" or "name|unit"
  std::vector<const char*> variants;
  std::vector<const char*> pkwiu;
  std::vector<const char*> attributes = {"", "premium", "ekonomiczna wersja", "zestaw", "seria PRO"};
};

const std::vector<GroupDef>& groupDefs() {
  static const std::vector<GroupDef> g = {
      {"Narzędzia ręczne", "NR", 10, kSzt, 1, 4, 300, false,
       {"Młotek ślusarski", "Klucz płaski dwustronny", "Wkrętak krzyżakowy", "Szczypce uniwersalne",
        "Piła ręczna do drewna", "Poziomica aluminiowa", "Kombinerki izolowane", "Przecinak ślusarski",
        "Zestaw kluczy nasadowych|kpl", "Pilnik płaski", "Kielnia murarska", "Szpachla nierdzewna"},
       {"8 mm", "10 mm", "13 mm", "17 mm", "19 mm", "300 g", "500 g", "1000 g", "PH1", "PH2", "PZ2", "200 mm",
        "600 mm", "1000 mm"},
       {"25.73.30.0", "25.73.10.0"}},
      {"Elektronarzędzia", "EN", 4, kSzt, 1, 120, 2500, false,
       {"Wiertarka udarowa", "Szlifierka kątowa", "Wkrętarka akumulatorowa", "Pilarka tarczowa",
        "Młotowiertarka SDS-Plus", "Opalarka", "Wyrzynarka", "Szlifierka oscylacyjna"},
       {"500 W", "750 W", "1200 W", "18 V", "12 V", "125 mm", "230 mm", "z walizką"},
       {"28.24.11.0"}},
      {"Farby i lakiery", "FL", 8, kSzt, 1, 12, 400, false,
       {"Farba emulsyjna", "Farba akrylowa", "Lakier do drewna", "Emalia ftalowa", "Grunt głęboko penetrujący",
        "Bejca wodna", "Farba do elewacji", "Lakierobejca"},
       {"biała 10 l", "śnieżnobiała 5 l", "kość słoniowa 2,5 l", "szara 0,9 l", "grafitowa 2,5 l",
        "zielona 0,75 l", "żółta 5 l", "bezbarwny 0,75 l", "orzech 2,5 l", "mahoń 5 l"},
       {"20.30.12.0", "20.30.11.0"}},
      {"Materiały budowlane", "MB", 9, kSzt, 1, 2, 120, false,
       {"Cement portlandzki CEM I 42,5", "Zaprawa murarska", "Klej do płytek", "Gips szpachlowy",
        "Pustak ceramiczny", "Bloczek betonowy", "Płyta gipsowo-kartonowa|m2", "Wełna mineralna|m2",
        "Piasek płukany|kg", "Żwir płukany 8-16 mm|t", "Siatka zbrojeniowa|m2"},
       {"25 kg", "20 kg", "5 kg", "12,5 mm", "100 mm", "150 mm", "klasa 15", "gr. 10 cm"},
       {"23.51.12.0", "23.61.11.0", ""}},
      {"Elektryka", "EL", 8, kSzt, 1, 1, 200, false,
       {"Przewód YDY 3x2,5|mb", "Przewód OWY 3x1,5|mb", "Gniazdo podwójne z uziemieniem",
        "Łącznik schodowy", "Puszka podtynkowa", "Wyłącznik nadprądowy B16", "Rura karbowana|m",
        "Listwa zasilająca"},
       {"biały", "kremowy", "IP44", "450/750 V", "fi 60", "5 gniazd 3 m", ""},
       {"27.32.13.0", "27.33.13.0"}},
      {"Hydraulika", "HY", 7, kSzt, 1, 2, 600, false,
       {"Rura PEX|m", "Kolano mosiężne", "Zawór kulowy", "Syfon umywalkowy", "Wężyk przyłączeniowy",
        "Taśma teflonowa|rolka", "Bateria umywalkowa", "Uszczelka gumowa"},
       {"1/2\"", "3/4\"", "1\"", "16 mm", "20 mm", "30 cm", "50 cm", "chrom"},
       {"28.14.13.0", "22.21.29.0"}},
      {"Oświetlenie", "OS", 5, kSzt, 1, 5, 450, false,
       {"Żarówka LED E27", "Świetlówka liniowa T8", "Lampa sufitowa", "Kinkiet ścienny", "Naświetlacz LED",
        "Taśma LED|m"},
       {"5 W", "9 W", "15 W", "30 W", "50 W", "ciepła barwa", "neutralna barwa", "IP65"},
       {"27.40.15.0"}},
      {"Ogród", "OG", 6, kSzt, 1, 3, 350, false,
       {"Wąż ogrodowy|mb", "Sekator", "Grabie metalowe", "Konewka", "Ziemia uniwersalna|kg",
        "Nawóz do trawnika", "Nasiona trawy", "Donica ceramiczna"},
       {"1/2\" 25 m", "5 l", "10 kg", "20 l", "fi 30 cm", "sportowa 1 kg", "antracyt"},
       {"20.15.79.0", "25.73.10.0"}},
      {"Chemia gospodarcza", "CH", 6, kSzt, 1, 2, 60, false,
       {"Płyn do mycia naczyń", "Proszek do prania", "Odkamieniacz", "Środek do czyszczenia łazienek",
        "Mydło w płynie", "Płyn do szyb", "Ręczniki papierowe|rolka"},
       {"0,5 l", "1 l", "5 l", "2 kg", "cytrynowy", "bez zapachu", "opakowanie zbiorcze"},
       {"20.41.32.0"}},
      {"Artykuły biurowe", "AB", 6, kSzt, 1, 1, 90, false,
       {"Papier ksero A4 80 g|opak", "Segregator A4", "Długopis żelowy", "Zszywacz", "Koperta C4",
        "Teczka z gumką", "Karteczki samoprzylepne", "Toner do drukarki"},
       {"niebieski", "czarny", "czerwony", "5 cm", "7,5 cm", "500 ark.", "100 szt.", "XL"},
       {"17.23.14.0", "32.99.12.0"}},
      {"Żywność i napoje", "ZY", 3, kSzt, 3, 2, 80, false,
       {"Kawa ziarnista", "Herbata czarna ekspresowa", "Woda mineralna niegazowana", "Cukier biały|kg",
        "Ciastka maślane", "Sok jabłkowy"},
       {"1 kg", "500 g", "100 torebek", "1,5 l", "0,5 l", "zgrzewka 6 szt."},
       {"10.83.11.0", "11.07.11.0"}},
      {"Książki i prasa", "KS", 1, kSzt, 3, 10, 120, false,
       {"Poradnik majsterkowicza", "Katalog materiałów budowlanych", "Kalendarz książkowy", "Atlas drogowy Polski"},
       {"wyd. II", "oprawa twarda", "A5", "B5"},
       {"58.11.1"}},
      {"Usługi", "US", 3, kGodz, 1, 50, 900, true,
       {"Usługa transportowa|usl", "Montaż instalacji", "Cięcie płyt na wymiar|usl", "Doradztwo techniczne",
        "Wynajem rusztowania", "Serwis elektronarzędzi|usl"},
       {"", "do 50 km", "powyżej 50 km", "ekspres", "w dni wolne"},
       {"49.41.19.0", "43.22.12.0", ""}},
      {"Opakowania zwrotne", "OZ", 1, kSzt, 6, 10, 80, false,
       {"Paleta EUR", "Skrzynka plastikowa", "Bęben na kabel"},
       {"", "1200x800", "duży"},
       {""}},
  };
  return g;
}

const char* const kBrands[] = {"Grotex", "Polmet", "Kowal", "Mistral", "Stalwerk", "Żuraw", "Bober", "Tarnex",
                               "Wiślan", "Orlik"};

std::string ean13(Rng& r) {
  std::string d = "590";
  for (int i = 0; i < 9; ++i) d.push_back(static_cast<char>('0' + r.below(10)));
  int sum = 0;
  for (int i = 0; i < 12; ++i) sum += (d[static_cast<std::size_t>(i)] - '0') * (i % 2 ? 3 : 1);
  d.push_back(static_cast<char>('0' + (10 - sum % 10) % 10));
  return d;
}

std::string ean8(Rng& r) {
  std::string d;
  for (int i = 0; i < 7; ++i) d.push_back(static_cast<char>('0' + r.below(10)));
  int sum = 0;
  for (int i = 0; i < 7; ++i) sum += (d[static_cast<std::size_t>(i)] - '0') * (i % 2 ? 1 : 3);
  d.push_back(static_cast<char>('0' + (10 - sum % 10) % 10));
  return d;
}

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
  if (g.service) return;
  double u = r.unit();
  int n = u < 0.15 ? 0 : u < 0.5 ? 1 : u < 0.8 ? 2 : u < 0.95 ? 3 : 4;
  int totalWeight = 0;
  for (const auto& w : ctx.warehouses) totalWeight += w.weight;
  for (int i = 0; i < n; ++i) {
    int warehouse = 0;
    double w = r.unit();
    if (w < 0.02) {
      warehouse = 0;  // a lot not yet assigned to a warehouse
    } else if (w < 0.05) {
      for (const auto& h : ctx.warehouses)
        if (h.archived) warehouse = h.id;
    } else {
      int k = static_cast<int>(r.below(static_cast<std::uint32_t>(totalWeight)));
      for (const auto& h : ctx.warehouses) {
        if (k < h.weight) {
          warehouse = h.id;
          break;
        }
        k -= h.weight;
      }
    }
    double qty = g.fractional ? std::round(r.range(0.5, 500) * 1000) / 1000 : (r.chance(0.05) ? 0 : 1 + r.skewed(200));
    lots.put(lots.nextId()).put(g.id).putRef(warehouse).put(qty);
    if (r.chance(0.05))
      lots.putNull();
    else
      lots.put(std::round(g.purchase * r.range(0.9, 1.1) * 10000) / 10000);
    lots.put(DateTime(ctx.firstDay.value + r.below(365))).insert();
  }
}

}  // namespace

void generateGoods(Context& ctx) {
  Loader& l = *ctx.loader;
  Rng r = Rng::stream(ctx.options.seed, "goods");
  Rng pictures = Rng::stream(ctx.options.seed, "pictures");
  const Words& w = words();
  const auto& defs = groupDefs();

  Table groups(l, "GM_GRUPYT", "ID, NAZWA", "GEN_GM_GRUPYT");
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
  const ListDef listDefs[] = {
      {cp("Cennik podstawowy ") + std::to_string(year - 1), DateTime(ctx.firstDay.value - 30 + 0.375)},
      {cp("Cennik ") + std::to_string(year), DateTime(ctx.firstDay.value + 150 + 0.5)},
      {cp("Cennik hurtowy – aktualizacja"), DateTime(ctx.lastDay.value - 45 + 0.6)},
      {cp("Promocja – wyprzedaż sezonowa"), DateTime(ctx.lastDay.value - 10 + 0.3)},
  };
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
  const int n = ctx.count(1000, 20);
  ctx.goods.reserve(static_cast<std::size_t>(n));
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
    if (auto bar = product.find('|'); bar != std::string::npos) {
      unit = unitOf(product.substr(bar + 1));
      product.resize(bar);
    }
    g.unitId = unit;
    g.fractional = unit == kKg || unit == kM || unit == kL || unit == kMb || unit == kM2 || unit == kT;
    std::string variant = r.pick(def.variants);
    std::string attribute = def.service || !r.chance(0.3) ? "" : r.pick(def.attributes);
    g.name = cp(product);
    if (!attribute.empty()) g.name += " " + cp(attribute);
    if (!variant.empty()) g.name += " " + cp(variant);
    if (!def.service && r.chance(0.4)) g.name += " " + cp(r.pick(kBrands));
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
    if (gi == 10 && vu < 0.4) vatId = 2;  // drinks at 8%
    if (vu > 0.997) vatId = 0;             // no rate given
    else if (vu > 0.995) vatId = 99;       // a rate missing from the rate table
    else if (vu > 0.985) vatId = 7;        // the old rate
    g.vatPercent = vatId >= 1 && vatId <= 8 ? vatPercentOf[vatId] : 23;
    if (g.vatPercent == 22 || g.vatPercent == 7) g.vatPercent = g.vatPercent == 22 ? 23 : 8;
    g.archived = r.chance(0.03);

    g.purchase = money(std::exp(std::log(def.priceLo) + r.unit() * (std::log(def.priceHi) - std::log(def.priceLo))));
    if (g.purchase < 0.01) g.purchase = 0.01;
    double retail = money(g.purchase * r.range(1.3, 1.7));
    g.price[1] = retail;
    g.price[2] = money(retail * 0.95);
    g.price[3] = money(retail * 0.90);
    g.price[4] = money(retail * 0.86);
    g.price[5] = r.chance(0.1) ? 0 : money(retail * 0.82);
    g.price[6] = r.chance(0.3) ? money(retail * 0.97) : 0;
    g.price[7] = r.chance(0.2) ? g.purchase : 0;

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
    if (r.chance(0.2)) {
      picture = pics.nextId();
      pics.put(picture).put("zdjecie_" + asciiLower(g.index) + ".png");
      if (r.chance(0.05))
        pics.putNull();
      else
        pics.putBlob(tinyPng(pictures, 16 + 8 * static_cast<int>(pictures.below(3))));
      pics.insert();
    }

    goods.put(g.id).put(g.index);
    if (r.chance(0.5)) goods.put("KAT-" + padded(r.below(1000000), 6)); else goods.putNull();
    goods.put(g.name);
    double bu = r.unit();
    if (def.service || bu < 0.15) goods.putNull();
    else if (bu < 0.2) goods.put(ean8(r));
    else goods.put(ean13(r));
    std::string pk = r.pick(def.pkwiu);
    if (pk.empty() || r.chance(0.4)) goods.putNull(); else goods.put(pk);
    goods.put(static_cast<int>(gi) + 1);
    if (r.chance(0.005)) goods.putNull(); else goods.put(unit);
    goods.putRef(vatId);
    if (r.chance(0.1)) goods.put(r.pick(ctx.discountIds)); else goods.putNull();
    goods.putRef(description).putRef(picture);
    goods.put(def.service ? 0.0 : std::round(r.range(0.05, 30) * 10000) / 10000);
    static const double minimums[] = {0, 0, 0, 0, 0, 0, 5, 10, 20, 50, 100, 2.5};
    goods.put(def.service ? 0.0 : r.pick(minimums));
    goods.put(g.archived ? 1 : 0).insert();

    // Price lists: the basic list has every kind; later lists change some goods.
    auto line = [&](int list, int kind, double price) {
      prices.put(prices.nextId()).put(listIds[list]).put(g.id).put(kind).put(price).insert();
    };
    for (int kind = 1; kind <= 7; ++kind)
      if (g.price[kind] > 0) line(0, kind, money(g.price[kind] * 0.94));
    if (r.chance(0.4))
      for (int kind = 1; kind <= 5; ++kind)
        if (g.price[kind] > 0) line(1, kind, money(g.price[kind] * 0.98));
    if (r.chance(0.2))
      for (int kind = 2; kind <= 5; ++kind)
        if (g.price[kind] > 0) line(2, kind, g.price[kind]);
    if (r.chance(0.05)) line(3, 1, money(g.price[1] * 0.85));

    stockLots(ctx, r, lots, g);
    ctx.goods.push_back(std::move(g));
  }
}

}  // namespace kerv::host::gen
