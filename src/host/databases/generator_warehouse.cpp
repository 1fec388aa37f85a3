// Warehouse documents of the sample source: receipts (PZ) booked from purchase
// invoices, issues (WZ) of sales invoices, and documents of their own (receipts
// from production or stocktaking, issues without an invoice, internal issues RW
// and transfers MM, which the import leaves out).
#include "host/databases/generator_internal.h"

#include "platform/cp1250.h"

#include <cmath>
#include <map>

namespace kerv::host::gen {

// Holds everything the warehouse documents share: the context, a random stream made from the run's
// seed and the label "warehouse", one Table writer per header and line table, the yearly counters
// of each kind and the fraction of a document carried from day to day.
struct WarehouseDocs::Impl {
  // The put chains in receipt and issue supply their values in the order of these column lists,
  // eleven for GM_PZ and twelve for GM_WZ, so a column added to a list needs its put at the same
  // place.
  explicit Impl(Context& c)
      : ctx(c),
        r(Rng::stream(c.options.seed, "warehouse")),
        pz(*c.loader, "GM_PZ",
           "ID, NUMER, NR, KOD, MAGNUM, ID_DOSTAWCY, ID_FZ, DATA_WYSTAWIENIA, WARTOSC_NETTO_ZAKUPU_PO, "
           "KWOTA_VAT_ZAKUPU_PO, UWAGI",
           "GEN_GM_PZ"),
        pzpoz(*c.loader, "GM_PZPOZ", "ID, ID_GLOWKI, LP, ID_TOWARU, ILOSC_PO, CENA_ZAKUPU_PO, STAWKA_ZAKUPU_PO, UWAGI",
              "GEN_GM_PZPOZ"),
        wz(*c.loader, "GM_WZ",
           "ID, TYP_DOK_MAGAZYNOWEGO, NUMER, NR, KOD, MAGNUM, ID_PLATNIKA, ID_FS, DATA_WYSTAWIENIA, "
           "PLN_WARTOSC_NETTO, PLN_KWOTA_VAT, UWAGI",
           "GEN_GM_WZ"),
        wzpoz(*c.loader, "GM_WZPOZ",
              "ID, ID_GLOWKI, LP, ID_TOWARU, ILOSC_PO, ILOSC_ZAREZ, CENA_KATALOGOWA, "
              "KURS_WALUTY_CENY_KATALOGOWEJ_PO, CENA_SP_PLN_ALT_PO, STAWKA_SPRZEDAZY_PO, UWAGI",
              "GEN_GM_WZPOZ") {}

  /// The next number of a document kind in the year of `day`: "PZ/12/2024".
  std::pair<int, std::string> number(const std::string& code, DateTime day) {
    int year = day.decode().year;
    // Counters are keyed by kind and year, so each kind restarts at 1 in a new year: the second WZ
    // dated in 2025 gets {2, "WZ/2/2025"}.
    int n = ++counters[{code, year}];
    return {n, code + "/" + std::to_string(n) + "/" + std::to_string(year)};
  }

  // Net is the sum of the line values, each passed through money. VAT is taken once per rate over
  // the group's summed value, not per line: lines worth 10 and 5 at 23 percent form one group of
  // 15, giving VAT money(3.45).
  static void totals(const std::vector<DocLine>& lines, double& net, double& vat) {
    std::map<int, double> byRate;
    net = 0;
    for (const auto& l : lines) {
      double v = money(l.quantity * l.price);
      net += v;
      byRate[l.vatPercent] += v;
    }
    vat = 0;
    for (const auto& [rate, v] : byRate) vat += money(v * rate / 100.0);
    net = money(net);
    vat = money(vat);
  }

  // Weighted pick: with weights 3 and 1 the total is 4, so draws 0 to 2 return the first warehouse
  // and 3 the second. The final front() needs a non-empty list and is reached only when the walk
  // finds no match.
  int activeWarehouse() {
    int total = 0;
    for (const auto& w : ctx.warehouses) total += w.weight;
    int k = static_cast<int>(r.below(static_cast<std::uint32_t>(total)));
    for (const auto& w : ctx.warehouses) {
      if (k < w.weight) return w.id;
      k -= w.weight;
    }
    return ctx.warehouses.front().id;
  }

  // Draws 1 + skewed(6) goods but skips services, so the result can be shorter or even empty;
  // receipt and issue then write nothing. Prices are the purchase price when purchase is true
  // (receipts, RW, MM), else price[1], with no discount.
  std::vector<DocLine> randomLines(bool purchase) {
    std::vector<DocLine> lines;
    int n = 1 + static_cast<int>(r.skewed(6));
    for (int i = 0; i < n; ++i) {
      std::size_t gi = r.below(static_cast<std::uint32_t>(ctx.goods.size()));
      const Good& g = ctx.goods[gi];
      if (g.service) continue;
      DocLine l;
      l.good = gi;
      // Fractional goods get a money amount between 1 and 200, the others a whole 1 + skewed(50).
      l.quantity = g.fractional ? money(r.range(1, 200)) : 1 + r.skewed(50);
      l.cataloguePrice = purchase ? g.purchase : g.price[1];
      l.price = l.cataloguePrice;
      l.vatPercent = g.vatPercent;
      lines.push_back(l);
    }
    return lines;
  }

  void receipt(int invoiceId, int supplierId, int warehouseId, DateTime day, const std::vector<DocLine>& lines,
               const std::string& remark) {
    // Returning before number() keeps an empty document from using up a number in its series.
    if (lines.empty()) return;
    double net = 0, vat = 0;
    totals(lines, net, vat);
    int id = pz.nextId();
    auto [nr, numer] = number("PZ", day);
    pz.put(id).put(numer).put(nr).put("PZ").put(warehouseId).putRef(supplierId).putRef(invoiceId).put(day).put(net)
        .put(vat).putOpt(remark).insert();
    int lp = 0;
    for (const auto& l : lines) {
      // Positions are numbered from 1 within each document.
      pzpoz.put(pzpoz.nextId()).put(id).put(++lp).put(ctx.goods[l.good].id).put(l.quantity).put(l.price)
          .put(l.vatPercent);
      // The 3 percent draw is made for each line, and each line puts either a remark or a null
      // into UWAGI.
      if (r.chance(0.03)) pzpoz.put(r.pick(words().itemRemarks)); else pzpoz.putNull();
      pzpoz.insert();
    }
  }

  // The type fills both TYP_DOK_MAGAZYNOWEGO and KOD and chooses the numbering series, so RW and
  // MM are counted apart from WZ.
  void issue(const char* type, int invoiceId, int payerId, int warehouseId, DateTime day,
             const std::vector<DocLine>& lines, const std::string& remark) {
    if (lines.empty()) return;
    double net = 0, vat = 0;
    totals(lines, net, vat);
    int id = wz.nextId();
    auto [nr, numer] = number(type, day);
    wz.put(id).put(type).put(numer).put(nr).put(type).put(warehouseId).putRef(payerId).putRef(invoiceId).put(day)
        .put(net).put(vat).putOpt(remark).insert();
    int lp = 0;
    for (const auto& l : lines) {
      // Now and then a line priced from a euro price list, with its rate.
      double rate = 1.0, catalogue = l.cataloguePrice;
      // Example: a catalogue price of 100 at rate 4.3125 is written as 23.1884 together with that
      // rate, while the price column keeps the PLN price.
      if (r.chance(0.03)) {
        rate = std::round(r.range(4.2, 4.6) * 10000) / 10000;
        catalogue = std::round(l.cataloguePrice / rate * 10000) / 10000;
      }
      // One line in ten reserves half its quantity, truncated for whole goods: a quantity of 7
      // reserves 3, a quantity of 1 reserves 0.
      double reserved = r.chance(0.1) ? (ctx.goods[l.good].fractional ? money(l.quantity / 2) : static_cast<double>(static_cast<int>(l.quantity / 2))) : 0;
      wzpoz.put(wzpoz.nextId()).put(id).put(++lp).put(ctx.goods[l.good].id).put(l.quantity).put(reserved)
          .put(catalogue).put(rate).put(l.price).put(l.vatPercent);
      if (r.chance(0.03)) wzpoz.put(r.pick(words().itemRemarks)); else wzpoz.putNull();
      wzpoz.insert();
    }
  }

  Context& ctx;
  Rng r;
  Table pz, pzpoz, wz, wzpoz;
  std::map<std::pair<std::string, int>, int> counters;
  // Fraction of a document still owed from earlier calls of otherDocuments.
  double pending = 0;
};

// The destructor is defaulted here, where Impl is complete, because unique_ptr must see the full
// type to delete it.
WarehouseDocs::WarehouseDocs(Context& ctx) : impl_(std::make_unique<Impl>(ctx)) {}
WarehouseDocs::~WarehouseDocs() = default;

void WarehouseDocs::receiptForPurchase(int invoiceId, int supplierId, int warehouseId, DateTime day,
                                       const std::vector<DocLine>& lines) {
  // Services carry no stock, so only goods lines are booked; an invoice of services only gets no
  // receipt.
  std::vector<DocLine> goodsOnly;
  for (const auto& l : lines)
    if (!impl_->ctx.goods[l.good].service) goodsOnly.push_back(l);
  impl_->receipt(invoiceId, supplierId, warehouseId, day, goodsOnly, {});
}

void WarehouseDocs::issueForSale(int invoiceId, int payerId, int warehouseId, DateTime day,
                                 const std::vector<DocLine>& lines) {
  std::vector<DocLine> goodsOnly;
  for (const auto& l : lines)
    if (!impl_->ctx.goods[l.good].service) goodsOnly.push_back(l);
  // The chance is drawn before issue checks for an empty document, so the stream advances even
  // when no WZ is written.
  std::string remark = impl_->r.chance(0.05) ? impl_->r.pick(words().documentRemarks) : std::string();
  impl_->issue("WZ", invoiceId, payerId, warehouseId, day, goodsOnly, remark);
}

void WarehouseDocs::otherDocuments(DateTime day, double perDay) {
  Impl& m = *impl_;
  // Example: pending 0.3 plus perDay 2.5 times a factor of 1.0 gives 2.8, so two documents are
  // made on this day and 0.8 is carried.
  m.pending += perDay * m.r.range(0.5, 1.5);
  while (m.pending >= 1.0) {
    m.pending -= 1.0;
    int warehouse = m.activeWarehouse();
    // Early in the year the closed warehouse was still in use.
    if (day.value - m.ctx.firstDay.value < 60 && m.r.chance(0.2))
      for (const auto& w : m.ctx.warehouses)
        if (w.archived) warehouse = w.id;
    // Shares: 30 percent receipts, 40 percent WZ without an invoice, 18 percent RW and 12 percent
    // MM.
    double u = m.r.unit();
    if (u < 0.3) {
      int supplier = 0;
      // Half the receipts, and all of them when there are no deliverers, carry supplier 0;
      // deliverers holds indices into contractors.
      if (!m.ctx.deliverers.empty() && m.r.chance(0.5))
        supplier = m.ctx.contractors[m.ctx.deliverers[m.r.skewed(static_cast<std::uint32_t>(m.ctx.deliverers.size()))]].id;
      // Converted once, on the first receipt of this kind.
      static const std::string remarks[] = {cp("Przyjęcie z produkcji"), cp("Nadwyżka inwentaryzacyjna"),
                                            cp("Zwrot od klienta")};
      m.receipt(0, supplier, warehouse, day, m.randomLines(true), m.r.pick(remarks));
    } else if (u < 0.7) {
      int payer = 0;
      if (!m.ctx.purchasers.empty())
        payer = m.ctx.contractors[m.ctx.purchasers[m.r.skewed(static_cast<std::uint32_t>(m.ctx.purchasers.size()))]].id;
      m.issue("WZ", 0, payer, warehouse, day, m.randomLines(false),
              m.r.chance(0.3) ? cp("Wydanie na podstawie zamówienia, faktura zbiorcza na koniec miesiąca") : std::string());
    } else if (u < 0.88) {
      // RW and MM take purchase prices and have no payer.
      m.issue("RW", 0, 0, warehouse, day, m.randomLines(true), cp("Zużycie wewnętrzne"));
    } else {
      m.issue("MM", 0, 0, warehouse, day, m.randomLines(true), cp("Przesunięcie międzymagazynowe"));
    }
  }
}

}  // namespace kerv::host::gen
