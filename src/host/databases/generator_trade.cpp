// Trade documents of the sample source, written day by day over a year so that
// ids grow with the dates as in a real register: sales invoices and receipts,
// purchase invoices, their corrections, the account documents with settlements,
// payment methods, payments, compensations, and the warehouse documents that
// go with the invoices.
#include "host/databases/generator_internal.h"

#include "db/query.h"
#include "host/cli/host_error.h"
#include "platform/cp1250.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kerv::host::gen {

namespace {

// Values are written as DOC_KIND_ID of account documents. dueCorrections uses kSale to choose a
// sales or a purchase correction.
enum Kind { kPurchase = 3, kSale = 4, kPurchaseCorrection = 5, kSaleCorrection = 6, kReceipt = 7 };

struct Line {
  // Set when the line row is inserted, so that correction lines can point back to the invoice line
  // they change.
  int id = 0;  // item id in its table
  DocLine d;
  std::string name;
};

/// An invoice kept until its correction is due.
struct Invoice {
  int id = 0;
  int kind = kSale;
  std::string number;
  const Party* party = nullptr;
  const Party* receiver = nullptr;
  int sellerId = 0;
  bool warehouseBound = false;
  int warehouseId = 0;
  std::string paymentText;
  std::vector<Line> lines;
  // Recomputed by totals after each correction, so a later correction's "before" values are the
  // previous correction's "after" values.
  double net = 0, vat = 0;
  // True when nothing was left open after payment; salesCorrection refunds only paid invoices.
  bool paid = false;
};

/// A receivable left open, which a later purchase from the same firm may offset.
struct OpenReceivable {
  int settlementId = 0;
  double amount = 0;
  std::string number;
};

int weekday(DateTime d) { return (d.day() + 5) % 7; }  // Monday 0 ... Sunday 6

// Writes every trade table through one Table per target. Invoices, payments and corrections are
// cross-linked by ids taken from nextId before each row is written.
class Trade {
 public:
  // Members are initialised in declaration order, and ctx_ comes first, so l() is usable for the
  // tables. Each column list must match, one to one, the order of the put chain that fills that
  // table.
  explicit Trade(Context& ctx)
      : ctx_(ctx),
        r_(Rng::stream(ctx.options.seed, "trade")),
        wh_(ctx),
        fs_(l(), "GM_FS",
            "ID, NUMER, NR, KOD, MAGAZYNOWY, MAGNUM, ID_PLATNIKA, NAZWA_PELNA_PLATNIKA, NAZWA_SKROCONA_PLATNIKA, "
            "NIP_PLATNIKA, ULICA_PLATNIKA, NRDOMU_PLATNIKA, NRLOKALU_PLATNIKA, KOD_PLATNIKA, MIEJSCOWOSC_PLATNIKA, "
            "PANSTWO_PLATNIKA, ID_ODBIORCY, NAZWA_PELNA_ODBIORCY, ULICA_ODBIORCY, NRDOMU_ODBIORCY, "
            "NRLOKALU_ODBIORCY, KOD_ODBIORCY, MIEJSCOWOSC_ODBIORCY, ID_AKWIZYTORA, SYGNATURA, "
            "NAZWA_SPOSOBU_PLATNOSCI, RODZAJ_RABATU, PLN_WARTOSC_NETTO, PLN_KWOTA_VAT, UWAGI, DATA_WYSTAWIENIA, "
            "DATA_SPRZEDAZY, DATA_PLATNOSCI, DATAREJESTRACJI",
            "GEN_GM_FS"),
        fsPoz_(l(), "GM_FSPOZ",
               "ID, ID_GLOWKI, LP, ID_TOWARU, NAZWA_ORYGINALNA, STAWKA, ILOSC, CENA_KATALOGOWA, CENA_SP_PLN_NETTO, "
               "ID_POZYCJI_KOREKTY, UWAGI",
               "GEN_GM_FSPOZ"),
        ks_(l(), "GM_KS",
            "ID, ID_FAKTURY, NUMER, NR, KOD, MAGAZYNOWY, MAGNUM, ID_PLATNIKA, NAZWA_PELNA_PLATNIKA, "
            "NAZWA_SKROCONA_PLATNIKA, NIP_PLATNIKA, ULICA_PLATNIKA, NRDOMU_PLATNIKA, NRLOKALU_PLATNIKA, "
            "KOD_PLATNIKA, MIEJSCOWOSC_PLATNIKA, PANSTWO_PLATNIKA, ID_ODBIORCY, NAZWA_PELNA_ODBIORCY, "
            "ULICA_ODBIORCY, NRDOMU_ODBIORCY, NRLOKALU_ODBIORCY, KOD_ODBIORCY, MIEJSCOWOSC_ODBIORCY, "
            "ID_AKWIZYTORA, SYGNATURA, NAZWA_SPOSOBU_PLATNOSCI, PLN_WARTOSC_NETTO_PRZED, PLN_WARTOSC_NETTO_PO, "
            "PLN_KWOTA_VAT_PRZED, PLN_KWOTA_VAT_PO, UWAGI, DATA_WYSTAWIENIA, DATA_KOREKTY, DATA_PLATNOSCI, "
            "DATAREJESTRACJI",
            "GEN_GM_KS"),
        ksPoz_(l(), "GM_KSPOZ",
               "ID, ID_GLOWKI, LP, ID_TOWARU, ID_POZYCJI_FAKTURY, NAZWA_ORYGINALNA, STAWKA_PRZED, STAWKA_PO, "
               "ILOSC_PRZED, ILOSC_PO, CENA_KATALOGOWA_PRZED, CENA_KATALOGOWA_PO, CENA_SP_PLN_NETTO_PRZED, "
               "CENA_SP_PLN_NETTO_PO, UWAGI",
               "GEN_GM_KSPOZ"),
        fz_(l(), "GM_FZ",
            "ID, NUMER, NR, KOD, MAGAZYNOWY, MAGNUM, ID_DOSTAWCY, NAZWA_PELNA_DOSTAWCY, NAZWA_SKROCONA_DOSTAWCY, "
            "NIP_DOSTAWCY, ULICA_DOSTAWCY, NRDOMU_DOSTAWCY, NRLOKALU_DOSTAWCY, KOD_DOSTAWCY, MIEJSCOWOSC_DOSTAWCY, "
            "PANSTWO_DOSTAWCY, SYGNATURA, NAZWA_SPOSOBU_PLATNOSCI, PLN_WARTOSC_NETTO_PO, PLN_KWOTA_VAT_PO, UWAGI, "
            "DATA_WYSTAWIENIA, DATA_OTRZYMANIA_FAKTURY, DATA_PLATNOSCI, DATAREJESTRACJI",
            "GEN_GM_FZ"),
        fzPoz_(l(), "GM_FZPOZ",
               "ID, ID_GLOWKI, LP, ID_TOWARU, NAZWA_ORYGINALNA, STAWKA_ZAKUPU_PO, ILOSC_PO, CENA_ZAKUPU_NETTO_PO, "
               "ID_POZYCJI_KORYGUJACEJ, UWAGI",
               "GEN_GM_FZPOZ"),
        kz_(l(), "GM_KZ",
            "ID, ID_FAKTURY, NUMER, NR, KOD, MAGAZYNOWY, MAGNUM, ID_DOSTAWCY, NAZWA_PELNA_DOSTAWCY, "
            "NAZWA_SKROCONA_DOSTAWCY, NIP_DOSTAWCY, ULICA_DOSTAWCY, NRDOMU_DOSTAWCY, NRLOKALU_DOSTAWCY, "
            "KOD_DOSTAWCY, MIEJSCOWOSC_DOSTAWCY, PANSTWO_DOSTAWCY, SYGNATURA, NAZWA_SPOSOBU_PLATNOSCI, "
            "PLN_WARTOSC_NETTO_PRZED, PLN_WARTOSC_NETTO_PO, PLN_KWOTA_VAT_PRZED, PLN_KWOTA_VAT_PO, UWAGI, "
            "DATA_WYSTAWIENIA, DATA_KOREKTY, DATA_OTRZYMANIA_FAKTURY, DATA_PLATNOSCI, DATAREJESTRACJI",
            "GEN_GM_KZ"),
        kzPoz_(l(), "GM_KZPOZ",
               "ID, ID_GLOWKI, LP, ID_TOWARU, NAZWA_ORYGINALNA, STAWKA_ZAKUPU_PO, ILOSC_PRZED, ILOSC_PO, "
               "CENA_ZAK_NETTO_PRZED, CENA_ZAK_NETTO_PO, ID_POZYCJI_KORYGUJACEJ, UWAGI",
               "GEN_GM_KZPOZ"),
        ad_(l(), "R3_ACCOUNT_DOCUMENTS", "ID, DOC_KIND_ID, DOC_ID, DOCUMENT_NUMBER, DOCUMENT_DATE, CONTACT_ID",
            "GEN_R3_ACCOUNT_DOCUMENTS"),
        settlement_(l(), "R3_SETTLEMENT",
                    "ID, ACCOUNT_DOC_ID_MAIN, KIND, AMOUNT_PLN, IS_CURR_DIFF, OPERATION_DATE, PAYMENT_DATE",
                    "GEN_R3_SETTLEMENT"),
        method_(l(), "R3_SP_PLATNOSCI", "ID, ID_ROZRACHUNKU, ID_SPOSOBU_ZAPLATY, NAZWA_SPOSOBU_ZAPLATY",
                "GEN_R3_SP_PLATNOSCI"),
        compensation_(l(), "R3_KOMPENSATY", "ID, DOC_NUM_FULL, DOC_DATE, AMOUNT_PLN", "GEN_R3_KOMPENSATY"),
        payment_(l(), "R3_SETTLE_PAYMENT",
                 "ID, DOC_NUMBER, DESCRIPTION, OPERATION_DATE, AMOUNT_PLN, ID_KOMPENSATY, CANCELLED",
                 "GEN_R3_SETTLE_PAYMENT"),
        link_(l(), "R3_SETTLE_PAYMENT_LINKS", "ID, PAYMENT_ID, SETTLEMENT_ID, AMOUNT_PLN", "GEN_R3_SETTLE_PAYMENT_LINKS"),
        markFsLine_(l().db(), l().tr(), "UPDATE GM_FSPOZ SET ID_POZYCJI_KOREKTY = ? WHERE ID = ?"),
        markFzLine_(l().db(), l().tr(), "UPDATE GM_FZPOZ SET ID_POZYCJI_KORYGUJACEJ = ? WHERE ID = ?"),
        canMarkFs_(l().metadata().missingColumns("GM_FSPOZ", {"ID", "ID_POZYCJI_KOREKTY"}).empty()),
        canMarkFz_(l().metadata().missingColumns("GM_FZPOZ", {"ID", "ID_POZYCJI_KORYGUJACEJ"}).empty()) {}

  void run() {
    // Throws before writing anything when goods, purchasers or deliverers are missing.
    if (ctx_.goods.empty() || ctx_.purchasers.empty() || ctx_.deliverers.empty())
      throw HostError("too few goods or contractors to write documents");
    // Inclusive day count. A 365-day year gives about 260.7 work days and 312.9
    // working-or-Saturday days, so count(1500) of 1500 means about 5.75 sales invoices per work
    // day.
    const double days = ctx_.lastDay.value - ctx_.firstDay.value + 1;
    const double workDays = days * 5.0 / 7.0;
    const double salesPerDay = ctx_.count(1500) / workDays;
    const double receiptsPerDay = ctx_.count(300) / (days * 6.0 / 7.0);
    const double purchasesPerDay = ctx_.count(400) / workDays;
    const double otherPerDay = ctx_.count(250) / workDays;
    double sales = 0, receipts = 0, purchases = 0;
    // Fractional rates accumulate: 5.75 × 1.2 = 6.9 writes six invoices and carries 0.9 into the
    // next day. Corrections due today are written before new documents, so ids keep growing with
    // the dates.
    for (DateTime day = ctx_.firstDay; day.value <= ctx_.lastDay.value; day = day + 1.0) {
      int wd = weekday(day);
      dueCorrections(day);
      // Weekdays 0–4 get invoices and warehouse documents; receipts are also written on day 5
      // (Saturday).
      if (wd < 5) {
        purchases += purchasesPerDay * r_.range(0.5, 1.5);
        for (; purchases >= 1.0; purchases -= 1.0) purchaseInvoice(day);
        sales += salesPerDay * r_.range(0.6, 1.4);
        for (; sales >= 1.0; sales -= 1.0) salesInvoice(day, false);
        wh_.otherDocuments(day, otherPerDay);
      }
      if (wd < 6) {
        receipts += receiptsPerDay * r_.range(0.5, 1.5);
        for (; receipts >= 1.0; receipts -= 1.0) salesInvoice(day, true);
      }
    }
  }

 private:
  Loader& l() { return *ctx_.loader; }

  // The counter key is the code plus year × 100 + month for monthly codes, or year × 100
  // otherwise. The third FV of March 2023 gives {3, "FV/3/03/2023"}, while PA, FK and KP run
  // through the whole year, as in "PA/3/2023".
  std::pair<int, std::string> number(const std::string& code, DateTime day, bool monthly) {
    DateTimeParts p = day.decode();
    int n = ++counters_[{code, p.year * 100 + (monthly ? p.month : 0)}];
    std::string text = code + "/" + std::to_string(n) + "/";
    if (monthly) text += padded(p.month, 2) + "/";
    return {n, text + std::to_string(p.year)};
  }

  // Adds 0.3 to 0.75 of a day, which puts registration between about 07:12 and 18:00 of the same
  // date.
  DateTime registered(DateTime day) { return DateTime(day.value + r_.range(0.3, 0.75)); }

  // Returns an element of ctx_'s vectors, whose address Invoice keeps. Private persons are chosen
  // in 1% of calls when there are any; otherwise the choice is skewed over the purchaser indexes.
  const Party& purchaser() {
    if (!ctx_.privatePersons.empty() && r_.chance(0.01)) return r_.pick(ctx_.privatePersons);
    return ctx_.contractors[ctx_.purchasers[r_.skewed(static_cast<std::uint32_t>(ctx_.purchasers.size()))]];
  }

  const Party& supplier() {
    return ctx_.contractors[ctx_.deliverers[r_.skewed(static_cast<std::uint32_t>(ctx_.deliverers.size()))]];
  }

  int activeWarehouse(bool forReceipt) {
    // For receipts, 80% go to the warehouse numbered "M3" if one exists.
    if (forReceipt && r_.chance(0.8)) {
      for (const auto& w : ctx_.warehouses)
        if (w.number == "M3") return w.id;
    }
    // Weighted pick: weights 5, 3, 2 give a total of 10, and k = 6 passes the first (6 − 5 = 1)
    // and lands on the second. front() is the fallback, so ctx_.warehouses must not be empty.
    int total = 0;
    for (const auto& w : ctx_.warehouses) total += w.weight;
    int k = static_cast<int>(r_.below(static_cast<std::uint32_t>(total)));
    for (const auto& w : ctx_.warehouses) {
      if (k < w.weight) return w.id;
      k -= w.weight;
    }
    return ctx_.warehouses.front().id;
  }

  // The first archived warehouse, or the first warehouse when none is archived.
  int archivedWarehouse() const {
    for (const auto& w : ctx_.warehouses)
      if (w.archived) return w.id;
    return ctx_.warehouses.front().id;
  }

  std::size_t anyGood(bool allowServices) {
    // Rejection loop: services are redrawn unless allowed, and archived goods pass only 5% of the
    // time. At least one acceptable good must exist, or the loop never ends.
    for (;;) {
      std::size_t gi = r_.below(static_cast<std::uint32_t>(ctx_.goods.size()));
      const Good& g = ctx_.goods[gi];
      if (g.service && !allowServices) continue;
      if (g.archived && !r_.chance(0.05)) continue;
      return gi;
    }
  }

  double quantity(const Good& g, bool purchase) {
    // Fractional goods get quantities rounded by money; whole goods get at least 5 on purchases
    // and at least 1 on sales.
    if (g.fractional) return money(purchase ? r_.range(10, 1000) : r_.range(0.5, 100));
    return purchase ? 5 + r_.skewed(200) : 1 + r_.skewed(20);
  }

  // VAT is taken per rate on the summed line values, not per line. Lines of 10 and 5 at 23% plus 3
  // at 8% give net 18 and VAT 15 × 0.23 + 3 × 0.08 = 3.69.
  static void totals(const std::vector<Line>& lines, double& net, double& vat) {
    std::map<int, double> byRate;
    net = 0;
    for (const auto& l : lines) {
      double v = money(l.d.quantity * l.d.price);
      net += v;
      byRate[l.d.vatPercent] += v;
    }
    vat = 0;
    for (const auto& [rate, v] : byRate) vat += money(v * rate / 100.0);
    net = money(net);
    vat = money(vat);
  }

  // Strips ids and names for the warehouse document writer.
  std::vector<DocLine> docLines(const std::vector<Line>& lines) {
    std::vector<DocLine> out;
    for (const auto& l : lines) out.push_back(l.d);
    return out;
  }

  // -------------------------------------------------------------- party columns

  /// Name, short name, tax id, street, building, apartment, zip, place, country.
  void putParty(Table& t, const Party& p) {
    // Writes ten columns, from the payer or supplier id to the country. A blank full name falls
    // back to the short name.
    t.putRef(p.id);
    std::string full = trim(p.fullName).empty() ? p.shortName : trim(p.fullName);
    t.put(full).put(p.shortName).putOpt(p.taxId).putOpt(p.street).putOpt(p.building).putOpt(p.apartment)
        .putOpt(p.zip).putOpt(p.place).putOpt(p.country);
  }

  /// Receiver id, name, street, building, apartment, zip, place; parts empty rather
  /// than NULL when there is a receiver, since the import joins them into one text.
  void putReceiver(Table& t, const Party* p) {
    if (!p) {
      // Seven NULLs keep the column count aligned when there is no receiver.
      t.putNull().putNull().putNull().putNull().putNull().putNull().putNull();
      return;
    }
    std::string full = trim(p->fullName).empty() ? p->shortName : trim(p->fullName);
    t.put(p->id).put(full).put(p->street).put(p->building).put(p->apartment).put(p->zip).put(p->place);
  }

  // -------------------------------------------------------------- register and money

  int accountDocument(int kind, int docId, const std::string& number, DateTime date, int contactId) {
    // Returns the id that settlements of this document refer to.
    int id = ad_.nextId();
    ad_.put(id).put(kind).put(docId).put(number).put(date).putRef(contactId).insert();
    return id;
  }

  // The amount is signed; corrections pass negative differences. 98% of settlements that are not
  // currency differences also get a payment-method row. Its id comes from the last method with the
  // same name, and the row is written even when no method matches.
  int settle(int adId, char side, double amount, DateTime date, DateTime due, const std::string& methodText,
             bool currencyDifference = false) {
    int id = settlement_.nextId();
    settlement_.put(id).put(adId).put(std::string(1, side)).put(amount).put(currencyDifference ? 1 : 0).put(date)
        .put(due).insert();
    if (!currencyDifference && !r_.chance(0.02)) {
      int methodId = 0;
      for (const auto& m : ctx_.paymentMethods)
        if (m.name == methodText) methodId = m.id;
      method_.put(method_.nextId()).put(id).putRef(methodId).putOpt(methodText.empty() ? cp("przelew") : methodText)
          .insert();
    }
    return id;
  }

  int pay(const std::string& number, const std::string& description, DateTime date, double amount,
          int compensationId = 0, bool cancelled = false) {
    int id = payment_.nextId();
    payment_.put(id);
    // Compensation payments always keep their number; 5% of the others get NULL instead.
    if (r_.chance(0.05) && compensationId == 0) payment_.putNull(); else payment_.put(number);
    payment_.put(description).put(date).put(amount).putRef(compensationId).put(cancelled ? 1 : 0).insert();
    return id;
  }

  void link(int paymentId, int settlementId, double amount) {
    // One row per payment–settlement pair, so joint transfers and compensations write two links
    // for one payment.
    link_.put(link_.nextId()).put(paymentId).put(settlementId).put(amount).insert();
  }

  std::string bankNumber(DateTime date) {
    DateTimeParts p = date.decode();
    // Day of the year: 1 February gives 31 + 1 = 32 and "WB/032/<year>". All bank payments of one
    // day share the number.
    int doy = static_cast<int>(date.value - DateTime::encode(p.year, 1, 1).value) + 1;
    return "WB/" + padded(doy, 3) + "/" + std::to_string(p.year);
  }

  /// One payment settling `amount` of a settlement on `date`, a transfer or cash.
  void payOne(int settlementId, double amount, DateTime date, bool cash, bool incoming, const std::string& docNumber) {
    // Payments after the last day or with non-positive amounts are skipped; paymentPlan relies on
    // this when it reports what stays open.
    if (date.value > ctx_.lastDay.value || amount <= 0) return;
    std::string number, description;
    if (cash) {
      // KP for money coming in, KW for money going out, numbered per year.
      number = number_(incoming ? "KP" : "KW", date);
      description = cp(incoming ? "Wpłata gotówkowa do " : "Wypłata gotówkowa do ") + docNumber;
    } else {
      number = bankNumber(date);
      description = cp(incoming ? "Zapłata za " : "Przelew dla dostawcy – faktura ") + docNumber;
    }
    if (r_.chance(0.01)) {  // a payment booked by mistake and cancelled
      // The cancelled copy is dated a day earlier, unless that falls before the first day. It is
      // written before the real payment and so gets a smaller id.
      int bad = pay(number, description, DateTime(date.value - 1 < ctx_.firstDay.value ? date.value : date.value - 1),
                    amount, 0, true);
      link(bad, settlementId, amount);
    }
    int id = pay(number, description, date, amount);
    link(id, settlementId, amount);
  }

  // Yearly numbering, returning only the text.
  std::string number_(const std::string& code, DateTime date) { return number(code, date, false).second; }

  /// How a receivable or payable gets paid; returns the amount left open.
  double paymentPlan(int settlementId, double amount, DateTime issue, DateTime due, bool cash, bool incoming,
                     const std::string& docNumber) {
    // Cash is paid in full on the issue date. Transfers are dated 7 days before to 20 days after
    // the due date, but never before the issue date.
    if (cash) {
      payOne(settlementId, amount, issue, true, incoming, docNumber);
      return issue.value > ctx_.lastDay.value ? amount : 0;
    }
    double u = r_.unit();
    DateTime when(due.value + r_.between(-7, 20));
    if (when.value < issue.value) when = issue;
    // Shares of the draw u: 70% full payment, 10% a 60/40 split, 8% a partial payment, 12% unpaid.
    // The return value is what is still open at the last day.
    if (u < 0.70) {
      payOne(settlementId, amount, when, false, incoming, docNumber);
      return when.value > ctx_.lastDay.value ? amount : 0;
    }
    if (u < 0.80) {
      // 1000 gives 600 on `when` and 400 7–30 days later; if the later date is past the last day,
      // 400 is returned.
      double first = money(amount * 0.6);
      payOne(settlementId, first, when, false, incoming, docNumber);
      DateTime later(when.value + r_.between(7, 30));
      payOne(settlementId, money(amount - first), later, false, incoming, docNumber);
      return later.value > ctx_.lastDay.value ? money(amount - first) : 0;
    }
    if (u < 0.88) {
      double part = money(amount * r_.range(0.3, 0.7));
      payOne(settlementId, part, when, false, incoming, docNumber);
      return money(amount - part);
    }
    return amount;  // not paid yet
  }

  // -------------------------------------------------------------- sales

  void salesInvoice(DateTime day, bool receipt) {
    // Receipts are always billed to the retail contractor; 10% of invoices get a separate
    // receiver, who may be the payer again.
    const Party& payer = receipt ? ctx_.contractors[ctx_.retailContractor] : purchaser();
    const Party* receiver = nullptr;
    if (!receipt && r_.chance(0.1)) receiver = &purchaser();
    Invoice inv;
    inv.kind = receipt ? kReceipt : kSale;
    inv.party = &payer;
    inv.receiver = receiver;
    inv.id = fs_.nextId();
    // Receipts use yearly PA numbers, invoices monthly FV numbers; nr goes into the NR column.
    auto [nr, numer] = receipt ? number("PA", day, false) : number("FV", day, true);
    inv.number = numer;
    // Every receipt is warehouse-bound, as are 75% of invoices. During the first 60 days, 5% of
    // bound documents use the archived warehouse. 30% of unbound invoices still carry a warehouse
    // id.
    inv.warehouseBound = receipt || r_.chance(0.75);
    if (inv.warehouseBound)
      inv.warehouseId = day.value - ctx_.firstDay.value < 60 && r_.chance(0.05) ? archivedWarehouse() : activeWarehouse(receipt);
    else if (r_.chance(0.3))
      inv.warehouseId = activeWarehouse(false);
    inv.sellerId = !ctx_.employees.empty() && r_.chance(0.85) ? r_.pick(ctx_.employees).id : 0;

    // Payment method: the payer's usual one, another spelling, or none.
    if (receipt) {
      inv.paymentText = r_.chance(0.65) ? cp("gotówka") : cp("karta płatnicza");
    } else {
      // 70% use the payer's own method when it has one, 22% a random method, and the rest leave
      // the text empty.
      double u = r_.unit();
      if (u < 0.7 && payer.paymentMethod >= 0)
        inv.paymentText = ctx_.paymentMethods[static_cast<std::size_t>(payer.paymentMethod)].name;
      else if (u < 0.92)
        inv.paymentText = r_.pick(ctx_.paymentMethods).name;
    }
    // An unmatched or empty text means a transfer with a 14-day term; receipts count as cash
    // whatever their text.
    const PaymentMethod* method = nullptr;
    for (const auto& m : ctx_.paymentMethods)
      if (m.name == inv.paymentText) method = &m;
    bool cash = receipt || (method && method->cash);
    int termDays = method ? method->days : 14;

    bool discount = !receipt && r_.chance(0.2);
    static const double discounts[] = {2, 3, 5, 7.5, 10, 15};
    // The discount lowers the sold price while the catalogue price stays undiscounted; 5% off 100
    // gives 95.
    double discountPercent = discount ? r_.pick(discounts) : 0;
    // Price levels 1–5 come from the payer's price kind, receipts always use level 1, and a
    // non-positive price at that level falls back to level 1.
    int level = payer.priceKind >= 1 && payer.priceKind <= 5 && !receipt ? payer.priceKind : 1;
    int count = 1 + static_cast<int>(r_.skewed(receipt ? 4 : 8));
    for (int i = 0; i < count; ++i) {
      Line line;
      // Services are allowed on unbound documents and on 10% of the lines of bound ones.
      line.d.good = anyGood(!inv.warehouseBound || r_.chance(0.1));
      const Good& g = ctx_.goods[line.d.good];
      line.d.quantity = quantity(g, false);
      double price = g.price[level] > 0 ? g.price[level] : g.price[1];
      line.d.cataloguePrice = r_.chance(0.1) ? 0 : price;
      line.d.price = discount ? money(price * (1 - discountPercent / 100.0)) : price;
      line.d.vatPercent = g.vatPercent;
      line.name = r_.chance(0.05) ? g.name + " (" + r_.pick(words().itemRemarks) + ")" : g.name;
      inv.lines.push_back(std::move(line));
    }
    totals(inv.lines, inv.net, inv.vat);
    DateTime due(day.value + termDays);

    // The put chain follows the GM_FS column list exactly, so a column added there needs a put at
    // the same position here.
    fs_.put(inv.id).put(inv.number).put(nr).put(receipt ? "PA" : "FV").put(inv.warehouseBound ? 1 : 0)
        .putRef(inv.warehouseId);
    putParty(fs_, payer);
    putReceiver(fs_, receiver);
    fs_.putRef(inv.sellerId);
    // SYGNATURA: 15% of invoices carry an order reference.
    if (!receipt && r_.chance(0.15)) fs_.put("ZAM/" + std::to_string(r_.between(1, 900)) + "/" + std::to_string(day.decode().year));
    else fs_.putNull();
    fs_.putOpt(inv.paymentText).put(discount ? 1 : 0).put(inv.net).put(inv.vat);
    if (r_.chance(0.12)) fs_.put(r_.pick(words().documentRemarks)); else fs_.putNull();
    // Sale date equals the issue date 80% of the time, otherwise 1–3 days earlier.
    fs_.put(day).put(r_.chance(0.8) ? day : DateTime(day.value - r_.between(1, 3))).put(due).put(registered(day)).insert();

    int lp = 0;
    // The loop runs by reference so line.id stays in inv.lines for corrections. ID_POZYCJI_KOREKTY
    // starts NULL; markLine fills it later.
    for (auto& line : inv.lines) {
      line.id = fsPoz_.nextId();
      fsPoz_.put(line.id).put(inv.id).put(++lp).put(ctx_.goods[line.d.good].id).put(line.name).put(line.d.vatPercent)
          .put(line.d.quantity).put(line.d.cataloguePrice).put(line.d.price).putNull();
      if (r_.chance(0.05)) fsPoz_.put(r_.pick(words().itemRemarks)); else fsPoz_.putNull();
      fsPoz_.insert();
    }

    int adId = accountDocument(inv.kind, inv.id, inv.number, day, payer.id);
    double gross = money(inv.net + inv.vat);
    // The settlement carries the gross amount; payments are linked to its id.
    int sid = settle(adId, 'N', gross, day, due, inv.paymentText);
    double open = 0;
    auto joint = jointPayments_.find(payer.id);
    // A waiting earlier invoice of the same payer is paid with this one in a single transfer on
    // this due date. 200.00 and 300.00 give one payment of 500.00 with links of 200.00 and 300.00.
    if (!cash && joint != jointPayments_.end() && due.value <= ctx_.lastDay.value) {
      // One transfer for this invoice and an earlier one of the same customer.
      int id = pay(bankNumber(due), cp("Zapłata za faktury ") + joint->second.number + ", " + inv.number, due,
                   money(gross + joint->second.amount));
      link(id, joint->second.settlementId, joint->second.amount);
      link(id, sid, gross);
      jointPayments_.erase(joint);
    } else if (!cash && r_.chance(0.03)) {
      // Parks 3% of non-cash invoices unpaid until the payer's next eligible invoice.
      jointPayments_[payer.id] = {sid, gross, inv.number};
      open = gross;
    } else {
      open = paymentPlan(sid, gross, day, due, cash, true, inv.number);
    }
    inv.paid = open == 0;
    // Only firms that also deliver keep an open receivable, and a newer one replaces the older.
    if (open > 0 && !cash && payer.deliverer) openReceivables_[payer.id] = {sid, open, inv.number};

    // Bound invoices always get a warehouse issue; bound receipts get one half the time.
    if (inv.warehouseBound && (!receipt || r_.chance(0.5)))
      wh_.issueForSale(inv.id, payer.id, inv.warehouseId, day, docLines(inv.lines));
    // 8% of invoices are scheduled for correction; receipts never are.
    if (!receipt && r_.chance(0.08)) schedule(std::move(inv), day);
  }

  void schedule(Invoice inv, DateTime day) {
    // Corrections falling after the last day are dropped. The multimap allows several on one date
    // and yields equal dates in insertion order.
    DateTime when(day.value + r_.between(2, 60));
    if (when.value <= ctx_.lastDay.value) corrections_.emplace(when.value, std::move(inv));
  }

  void dueCorrections(DateTime day) {
    // The invoice is moved out and erased before correcting, so a reschedule inside the loop
    // cannot disturb the entry being handled; a correction due today is still handled today.
    while (!corrections_.empty() && corrections_.begin()->first <= day.value) {
      Invoice inv = std::move(corrections_.begin()->second);
      corrections_.erase(corrections_.begin());
      if (inv.kind == kSale)
        salesCorrection(inv, day);
      else
        purchaseCorrection(inv, day);
      // The rescheduled copy carries the corrected lines and totals, so its next correction starts
      // from this one's result.
      if (r_.chance(0.1)) schedule(std::move(inv), day);  // corrected once more later
    }
  }

  /// Changes some lines of an invoice the way corrections do; gives the corrected lines.
  std::vector<std::pair<Line, Line>> correctLines(Invoice& inv, std::string& reason) {
    std::vector<std::pair<Line, Line>> changed;
    double u = r_.unit();
    // 50% are returns, 30% price cuts after a complaint, 20% cancellations.
    int kind = u < 0.5 ? 0 : u < 0.8 ? 1 : 2;
    reason = cp(kind == 0 ? "zwrot towaru" : kind == 1 ? "obniżka ceny po reklamacji" : "anulowanie faktury");
    for (std::size_t i = 0; i < inv.lines.size(); ++i) {
      Line& line = inv.lines[i];
      // The first line is always changed, others with 30% chance, and all lines on cancellation.
      // Lines already at quantity 0 are skipped, so a cancelled invoice gives no further
      // correction.
      bool touch = kind == 2 || (i == 0) || r_.chance(0.3);
      if (!touch || line.d.quantity == 0) continue;
      Line before = line;
      if (kind == 0) {
        // Whole goods lose at least one unit: quantity 5 at factor 0.3 returns floor(1.5) = 1,
        // leaving 4, and quantity 1 returns 1, leaving 0.
        double back = ctx_.goods[line.d.good].fractional ? money(line.d.quantity * r_.range(0.1, 0.9))
                                                         : std::max(1.0, std::floor(line.d.quantity * r_.range(0.1, 0.9)));
        line.d.quantity = money(line.d.quantity - back);
      } else if (kind == 1) {
        // The price and any non-zero catalogue price are each cut by 5–15%; VAT rates never
        // change, so a line's rates before and after are the same.
        line.d.price = money(line.d.price * r_.range(0.85, 0.95));
        if (line.d.cataloguePrice > 0) line.d.cataloguePrice = money(line.d.cataloguePrice * r_.range(0.85, 0.95));
      } else {
        line.d.quantity = 0;
      }
      changed.emplace_back(before, line);
    }
    return changed;
  }

  void salesCorrection(Invoice& inv, DateTime day) {
    // Totals before the change are kept for the PRZED columns. No document is written when no line
    // changed.
    double netBefore = inv.net, vatBefore = inv.vat;
    std::string reason;
    auto changed = correctLines(inv, reason);
    if (changed.empty()) return;
    totals(inv.lines, inv.net, inv.vat);
    int id = ks_.nextId();
    auto [nr, numer] = number("FK", day, false);
    const PaymentMethod* method = nullptr;
    for (const auto& m : ctx_.paymentMethods)
      if (m.name == inv.paymentText) method = &m;
    // Column order as in GM_KS. SYGNATURA is NULL, and the due date follows the invoice's payment
    // method or defaults to 14 days.
    ks_.put(id).put(inv.id).put(numer).put(nr).put("FK").put(inv.warehouseBound ? 1 : 0).putRef(inv.warehouseId);
    putParty(ks_, *inv.party);
    putReceiver(ks_, inv.receiver);
    ks_.putRef(inv.sellerId).putNull().putOpt(inv.paymentText).put(netBefore).put(inv.net).put(vatBefore).put(inv.vat)
        .put(cp("Korekta do faktury ") + inv.number + cp(". Przyczyna: ") + reason).put(day).put(day)
        .put(DateTime(day.value + (method ? method->days : 14))).put(registered(day)).insert();
    int lp = 0;
    for (const auto& [before, after] : changed) {
      int itemId = ksPoz_.nextId();
      int vatAfter = after.d.vatPercent;
      // before.id is the original invoice line even on repeated corrections, because copied Lines
      // keep their id.
      ksPoz_.put(itemId).put(id).put(++lp).put(ctx_.goods[after.d.good].id).put(before.id).put(after.name)
          .put(before.d.vatPercent).put(vatAfter).put(before.d.quantity).put(after.d.quantity)
          .put(before.d.cataloguePrice).put(after.d.cataloguePrice).put(before.d.price).put(after.d.price)
          .put(reason).insert();
      // The invoice line then points to this newest correction line.
      markLine(markFsLine_, canMarkFs_, itemId, before.id);
    }
    int adId = accountDocument(kSaleCorrection, id, numer, day, inv.party->id);
    // Signed difference of the gross amounts: 1230.00 before and 984.00 after give −246.00.
    double difference = money(money(inv.net + inv.vat) - money(netBefore + vatBefore));
    DateTime due(day.value + 14);
    int sid = settle(adId, 'N', difference, day, due, inv.paymentText);
    // Refunds happen only when the total fell and the invoice was paid, in 70% of such cases, 3–14
    // days later and within the year.
    if (difference < 0 && inv.paid && r_.chance(0.7)) {
      DateTime when(day.value + r_.between(3, 14));
      if (when.value <= ctx_.lastDay.value) {
        int pid = pay(bankNumber(when), cp("Zwrot nadpłaty – korekta ") + numer, when, -difference);
        link(pid, sid, -difference);
      }
    }
  }

  // -------------------------------------------------------------- purchases

  void purchaseInvoice(DateTime day) {
    const Party& sup = supplier();
    Invoice inv;
    inv.kind = kPurchase;
    inv.party = &sup;
    inv.id = fz_.nextId();
    // One yearly NR sequence is shared by purchase invoices and purchase corrections.
    int nr = ++purchaseRegister_[day.decode().year];
    DateTimeParts p = day.decode();
    // The supplier's own number is random in one of five layouts, so numbers can repeat.
    int theirs = r_.between(1, 9999);
    switch (r_.below(5)) {
      case 0: inv.number = "FV/" + std::to_string(theirs) + "/" + std::to_string(p.year); break;
      case 1: inv.number = std::to_string(theirs) + "/" + padded(p.month, 2) + "/" + std::to_string(p.year); break;
      case 2: inv.number = "FA " + std::to_string(p.year) + "/" + padded(theirs, 5); break;
      case 3: inv.number = "F-" + std::to_string(theirs) + "-" + padded(p.year % 100, 2); break;
      default: inv.number = "FVS " + std::to_string(theirs) + "/" + padded(p.month, 2) + "/" + std::to_string(p.year % 100); break;
    }
    inv.warehouseBound = r_.chance(0.85);
    if (inv.warehouseBound) inv.warehouseId = activeWarehouse(false);
    double u = r_.unit();
    // 60% use the supplier's method, 35% a random one, and 5% none; an unmatched text means a
    // 30-day transfer.
    if (u < 0.6 && sup.paymentMethod >= 0)
      inv.paymentText = ctx_.paymentMethods[static_cast<std::size_t>(sup.paymentMethod)].name;
    else if (u < 0.95)
      inv.paymentText = r_.pick(ctx_.paymentMethods).name;
    const PaymentMethod* method = nullptr;
    for (const auto& m : ctx_.paymentMethods)
      if (m.name == inv.paymentText) method = &m;
    bool cash = method && method->cash;
    int termDays = method ? method->days : 30;

    int count = 1 + static_cast<int>(r_.skewed(10));
    for (int i = 0; i < count; ++i) {
      Line line;
      line.d.good = anyGood(!inv.warehouseBound);
      const Good& g = ctx_.goods[line.d.good];
      line.d.quantity = quantity(g, true);
      // Purchase prices vary by ±5% around the good's purchase price; purchase lines have no
      // catalogue price.
      line.d.price = money(g.purchase * r_.range(0.95, 1.05));
      line.d.cataloguePrice = 0;
      line.d.vatPercent = g.vatPercent;
      line.name = g.name;
      inv.lines.push_back(std::move(line));
    }
    totals(inv.lines, inv.net, inv.vat);
    // Received 0–5 days after issue, but never after the last day; registration follows the
    // receipt date.
    DateTime received(std::min(day.value + r_.between(0, 5), ctx_.lastDay.value));
    DateTime due(day.value + termDays);

    fz_.put(inv.id).put(inv.number).put(nr).put("FZ").put(inv.warehouseBound ? 1 : 0).putRef(inv.warehouseId);
    putParty(fz_, sup);
    if (r_.chance(0.1)) fz_.put("ZK/" + std::to_string(r_.between(1, 500)) + "/" + std::to_string(p.year)); else fz_.putNull();
    fz_.putOpt(inv.paymentText).put(inv.net).put(inv.vat);
    if (r_.chance(0.08)) fz_.put(r_.pick(words().documentRemarks)); else fz_.putNull();
    fz_.put(day).put(received).put(due).put(registered(received)).insert();
    int lp = 0;
    for (auto& line : inv.lines) {
      line.id = fzPoz_.nextId();
      fzPoz_.put(line.id).put(inv.id).put(++lp).put(ctx_.goods[line.d.good].id).put(line.name).put(line.d.vatPercent)
          .put(line.d.quantity).put(line.d.price).putNull();
      if (r_.chance(0.03)) fzPoz_.put(r_.pick(words().itemRemarks)); else fzPoz_.putNull();
      fzPoz_.insert();
    }

    int adId = accountDocument(kPurchase, inv.id, inv.number, day, sup.id);
    double gross = money(inv.net + inv.vat);
    int sid = settle(adId, 'Z', gross, day, due, inv.paymentText);
    // Suppliers with a country other than Polska or PL get an extra currency-difference settlement
    // of −50 to 50, without a payment-method row.
    if (sup.country != "Polska" && !sup.country.empty() && sup.country != "PL")
      settle(adId, 'Z', money(r_.range(-50, 50)), day, due, {}, true);  // exchange difference

    double toPay = gross;
    auto open = openReceivables_.find(sup.id);
    // An open receivable of 400 against a gross of 1000 is offset as 400, leaving 600 to pay. The
    // receivable entry is removed even when only part of it is used.
    if (open != openReceivables_.end() && r_.chance(0.6)) {
      // The firm both buys and sells: offset its open receivable against this payable.
      double amount = money(std::min(open->second.amount, gross));
      DateTime when(std::min(day.value + r_.between(5, 20), ctx_.lastDay.value));
      int cid = compensation_.nextId();
      std::string doc = number_("KOMP", when);
      compensation_.put(cid).put(doc).put(when).put(amount).insert();
      // One payment carries the compensation id and is linked to both settlements with the offset
      // amount.
      int pid = pay(doc, cp("Kompensata należności ") + open->second.number + cp(" i zobowiązania ") + inv.number, when,
                    amount, cid);
      link(pid, open->second.settlementId, amount);
      link(pid, sid, amount);
      toPay = money(gross - amount);
      openReceivables_.erase(open);
    }
    // Money goes out (incoming false); a zero remainder leads to no payment.
    double left = paymentPlan(sid, toPay, day, due, cash, false, inv.number);
    inv.paid = left == 0;

    if (inv.warehouseBound) {
      DateTime booked(std::min(received.value, ctx_.lastDay.value));
      wh_.receiptForPurchase(inv.id, sup.id, inv.warehouseId, booked, docLines(inv.lines));
    }
    // 5% of purchases are scheduled for correction.
    if (r_.chance(0.05)) schedule(std::move(inv), day);
  }

  void purchaseCorrection(Invoice& inv, DateTime day) {
    double netBefore = inv.net, vatBefore = inv.vat;
    std::string reason;
    auto changed = correctLines(inv, reason);
    if (changed.empty()) return;
    totals(inv.lines, inv.net, inv.vat);
    int id = kz_.nextId();
    // Takes the next NR from the same yearly register as purchase invoices; the KOR number itself
    // is random.
    int nr = ++purchaseRegister_[day.decode().year];
    std::string numer = "KOR/" + std::to_string(r_.between(1, 999)) + "/" + std::to_string(day.decode().year);
    kz_.put(id).put(inv.id).put(numer).put(nr).put("KZ").put(inv.warehouseBound ? 1 : 0).putRef(inv.warehouseId);
    putParty(kz_, *inv.party);
    // Columns in GM_KZ order: receipt date up to two days later, capped at the last day, then due
    // 14 days on.
    kz_.putNull().putOpt(inv.paymentText).put(netBefore).put(inv.net).put(vatBefore).put(inv.vat)
        .put(cp("Korekta faktury ") + inv.number + ": " + reason).put(day).put(day)
        .put(DateTime(std::min(day.value + 2, ctx_.lastDay.value))).put(DateTime(day.value + 14)).put(registered(day))
        .insert();
    int lp = 0;
    for (const auto& [before, after] : changed) {
      int itemId = kzPoz_.nextId();
      // Only the rate after the change is written, and there are no catalogue prices.
      kzPoz_.put(itemId).put(id).put(++lp).put(ctx_.goods[after.d.good].id).put(after.name).put(after.d.vatPercent)
          .put(before.d.quantity).put(after.d.quantity).put(before.d.price).put(after.d.price).putNull()
          .put(reason).insert();
      markLine(markFzLine_, canMarkFz_, itemId, before.id);
    }
    int adId = accountDocument(kPurchaseCorrection, id, numer, day, inv.party->id);
    double difference = money(money(inv.net + inv.vat) - money(netBefore + vatBefore));
    // The difference is settled with no refund payment on the purchase side.
    settle(adId, 'Z', difference, day, DateTime(day.value + 14), inv.paymentText);
  }

  /// An invoice line points to the correction line that changed it, where the
  /// source's line tables have both the line's id and that reference.
  static void markLine(db::Query& update, bool can, int correctionLine, int line) {
    // Skipped when the line table lacks these columns. The prepared UPDATE runs at once in the
    // loader's transaction given at construction.
    if (!can) return;
    update.paramAt(0).setInt(correctionLine);
    update.paramAt(1).setInt(line);
    update.execute();
  }

  Context& ctx_;
  Rng r_;
  WarehouseDocs wh_;
  // Each table writes rows through its put chain followed by insert.
  Table fs_, fsPoz_, ks_, ksPoz_, fz_, fzPoz_, kz_, kzPoz_, ad_, settlement_, method_, compensation_, payment_, link_;
  db::Query markFsLine_, markFzLine_;
  // Computed once at construction from the source metadata.
  bool canMarkFs_, canMarkFz_;
  // Last number used per (code, year × 100 + month, or year × 100 for yearly codes).
  std::map<std::pair<std::string, int>, int> counters_;
  // Year → last NR, shared by GM_FZ and GM_KZ.
  std::map<int, int> purchaseRegister_;
  // Day value at which each scheduled invoice copy is corrected.
  std::multimap<double, Invoice> corrections_;
  // Payer id → invoice waiting to be paid together with the payer's next one.
  std::map<int, OpenReceivable> jointPayments_;
  // Contractor id → newest receivable left open, for offsetting against a later purchase.
  std::map<int, OpenReceivable> openReceivables_;
};

}  // namespace

void generateTradeDocuments(Context& ctx) {
  // One pass over all days writes every trade document and, through the warehouse writer, its
  // stock documents.
  Trade t(ctx);
  t.run();
}

}  // namespace kerv::host::gen
