// Master data of the sample source: dictionaries, employees, contractors and
// private persons with their company data, trade terms, phones and addresses,
// and the contact persons of contractors.
#include "host/databases/generator_internal.h"

#include "platform/cp1250.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace kerv::host::gen {

namespace {

std::string digits(Rng& r, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + r.below(10)));
  return s;
}

/// A tax id (NIP) with a valid check digit, written the way people type it.
std::string nip(Rng& r, std::string* plain = nullptr) {
  // The nine weights multiply the first nine digits, and the weighted sum modulo 11 becomes the
  // tenth digit, the check digit.
  static const int weights[] = {6, 5, 7, 2, 3, 4, 5, 6, 7};
  std::string d;
  int check = 10;
  // A remainder of 10 cannot be written as one digit, so such a draw is thrown away and redrawn.
  // Example: digits 123456789 give 1·6+2·5+3·7+4·2+5·3+6·4+7·5+8·6+9·7 = 230, and 230 % 11 = 10,
  // so that draw is rejected.
  while (check == 10) {
    // The first three digits are 101 plus a draw, so they never start with 0; six random digits
    // follow.
    d = std::to_string(101 + r.below(899)) + digits(r, 6);
    int sum = 0;
    for (int i = 0; i < 9; ++i) sum += (d[static_cast<std::size_t>(i)] - '0') * weights[i];
    check = sum % 11;
  }
  d.push_back(static_cast<char>('0' + check));
  // The caller can receive the bare ten digits here, while the return value carries one of the
  // typed-in forms below.
  if (plain) *plain = d;
  // One draw picks the form: half plain, 30% grouped 3-3-2-2, 10% grouped 3-2-2-3, 6% with a
  // country prefix, 2% with a leading apostrophe and the last 2% grouped with apostrophes.
  double u = r.unit();
  if (u < 0.50) return d;
  if (u < 0.80) return d.substr(0, 3) + "-" + d.substr(3, 3) + "-" + d.substr(6, 2) + "-" + d.substr(8, 2);
  if (u < 0.90) return d.substr(0, 3) + "-" + d.substr(3, 2) + "-" + d.substr(5, 2) + "-" + d.substr(7, 3);
  if (u < 0.96) return "PL" + d;
  if (u < 0.98) return "'" + d;  // pasted from a spreadsheet
  return d.substr(0, 3) + "'" + d.substr(3, 3) + "'" + d.substr(6, 2) + "'" + d.substr(8, 2);
}

std::string regon(Rng& r) {
  // One in ten is the fourteen-digit form with thirteen weights; the rest are nine digits with
  // eight weights.
  if (r.chance(0.1)) {
    static const int w14[] = {2, 4, 8, 5, 0, 9, 7, 3, 6, 1, 2, 4, 8};
    std::string d = digits(r, 13);
    int sum = 0;
    for (int i = 0; i < 13; ++i) sum += (d[static_cast<std::size_t>(i)] - '0') * w14[i];
    // The second modulo writes a remainder of 10 as 0; for example, a sum of 98 gives 98 % 11 =
    // 10, then 10 % 10 = 0.
    return d + static_cast<char>('0' + (sum % 11) % 10);
  }
  static const int w9[] = {8, 9, 2, 3, 4, 5, 6, 7};
  std::string d = digits(r, 8);
  int sum = 0;
  for (int i = 0; i < 8; ++i) sum += (d[static_cast<std::size_t>(i)] - '0') * w9[i];
  return d + static_cast<char>('0' + (sum % 11) % 10);
}

std::string pesel(Rng& r, bool female) {
  // Days stop at 28 so that the drawn day exists in every month.
  int year = r.between(1950, 2003), month = r.between(1, 12), day = r.between(1, 28);
  // Births from 2000 on add 20 to the month, as PESEL does; for example, March 2001 is encoded as
  // year 01, month 23.
  int m = month + (year >= 2000 ? 20 : 0);
  std::string d = padded(year % 100, 2) + padded(m, 2) + padded(day, 2) + digits(r, 3);
  // The tenth digit is even for women and odd for men: one of 0, 2, 4, 6, 8, plus one for a man.
  int sexDigit = static_cast<int>(r.below(5)) * 2 + (female ? 0 : 1);
  d.push_back(static_cast<char>('0' + sexDigit));
  static const int w[] = {1, 3, 7, 9, 1, 3, 7, 9, 1, 3};
  int sum = 0;
  for (int i = 0; i < 10; ++i) sum += (d[static_cast<std::size_t>(i)] - '0') * w[i];
  // The last digit makes the weighted sum end in zero. A sum of 113 gives (10 - 3) % 10 = 7, and a
  // sum ending in 0 gives 0 rather than 10.
  d.push_back(static_cast<char>('0' + (10 - sum % 10) % 10));
  return d;
}

// A seven-digit subscriber number after the place's area code, written in one of six spellings
// chosen uniformly; case 4 also appends a two-digit extension after "wew.".
std::string landline(Rng& r, const Place& p) {
  std::string n = digits(r, 7), a = p.areaCode;
  switch (r.below(6)) {
    case 0: return "+48 " + a + " " + n.substr(0, 3) + " " + n.substr(3, 2) + " " + n.substr(5, 2);
    case 1: return "(" + a + ") " + n.substr(0, 3) + "-" + n.substr(3, 2) + "-" + n.substr(5, 2);
    case 2: return a + " " + n;
    case 3: return "0" + a + " " + n.substr(0, 3) + " " + n.substr(3, 2) + " " + n.substr(5, 2);
    case 4: return "(0-" + a + ") " + n.substr(0, 3) + " " + n.substr(3, 2) + " " + n.substr(5, 2) + " wew. " + digits(r, 2);
    default: return a + " " + n.substr(0, 3) + " " + n.substr(3, 2) + " " + n.substr(5, 2);
  }
}

std::string mobile(Rng& r) {
  static const char* prefixes[] = {"501", "502", "504", "509", "511", "512", "530", "533", "535", "600", "601",
                                   "602", "604", "605", "661", "662", "664", "691", "693", "696", "721", "724",
                                   "781", "782", "790", "791", "880", "883", "887"};
  // A listed three-digit prefix plus six random digits makes nine digits, before any spacing or
  // country code is added.
  std::string p = r.pick(prefixes), n = digits(r, 6);
  switch (r.below(4)) {
    case 0: return p + " " + n.substr(0, 3) + " " + n.substr(3);
    case 1: return "+48 " + p + n;
    case 2: return p + "-" + n.substr(0, 3) + "-" + n.substr(3);
    default: return "+48 " + p + " " + n.substr(0, 3) + " " + n.substr(3);
  }
}

/// An e-mail address; about one in twelve is one the import must refuse.
std::string email(Rng& r, const std::string& local, const std::string& domain) {
  // The malformed case is drawn first, then one of ten faults uniformly. The stem is the domain
  // cut before its first dot, or the whole domain when it has no dot.
  if (r.chance(0.085)) {
    std::string stem = domain.substr(0, domain.find('.'));
    switch (r.below(10)) {
      case 0: return local + "@" + stem;                     // no dot after the at sign
      case 1: return local + "@@" + domain;
      case 2: return "jan..kowalski@" + domain;
      case 3: return cp("księgowość@") + domain;             // national letters in the local part
      case 4: return local + "@-" + domain;
      case 5: return local + "@" + domain + "-";
      case 6: return local + " " + domain;
      case 7: return local + "@" + domain + "; faktury@" + domain;
      case 8: return "www." + domain;
      default: return local + "@" + stem + "..pl";
    }
  }
  // Well-formed addresses are 2% padded with blanks, 0.5% a fixed quoted local part, 2.5% all
  // upper case and the rest as given.
  double u = r.unit();
  if (u < 0.02) return " " + local + "@" + domain + "  ";  // blanks the import trims
  if (u < 0.025) return "\"Dział Handlowy\"@" + domain;    // a quoted local part may hold a blank
  if (u < 0.05) return upperCaseAscii(local + "@" + domain);
  return local + "@" + domain;
}

// An address as drawn; place points into the shared word lists and is set on every address that
// address() returns.
struct Address {
  std::string street, building, apartment, zip;
  const Place* place = nullptr;
};

Address address(Rng& r) {
  const Words& w = words();
  Address a;
  a.place = &w.places[r.skewed(static_cast<std::uint32_t>(w.places.size()))];
  // 3% of addresses have no street, and the street stays empty.
  if (!r.chance(0.03)) a.street = r.pick(w.streetPrefixes) + r.pick(w.streets);
  a.building = std::to_string(1 + r.skewed(180));
  double u = r.unit();
  // 10% get a letter A to D after the number, and 3% get a second number two higher, so 15 becomes
  // 15/17. stoi sees only digits here because the letter case is a separate branch.
  if (u < 0.10) a.building.push_back(static_cast<char>('A' + r.below(4)));
  else if (u < 0.13) a.building += "/" + std::to_string(std::stoi(a.building) + 2);
  if (r.chance(0.4)) a.apartment = std::to_string(1 + r.below(120));
  // The place's zip prefix is filled up with random digits to five characters; a prefix of five or
  // more characters gets no extra digits.
  std::string z = a.place->zipPrefix + digits(r, 5 - static_cast<int>(a.place->zipPrefix.size()));
  // One in a hundred keeps the bare digits; the rest get a dash after the first two, so 31234
  // becomes 31-234.
  a.zip = r.chance(0.01) ? z : z.substr(0, 2) + "-" + z.substr(2);
  return a;
}

// Foreign addresses for about 2% of contractors. taxPrefix goes in front of nine random digits to
// form the tax id, and zip is kept in the country's own form.
struct Foreign {
  const char *country, *taxPrefix, *place, *zip, *street;
};
const Foreign kForeign[] = {
    {"Niemcy", "DE", "Görlitz", "02826", "Hauptstraße"},   {"Niemcy", "DE", "Frankfurt (Oder)", "15230", "Karl-Marx-Straße"},
    {"Czechy", "CZ", "Ostrava", "702 00", "Náměstí Svobody"}, {"Słowacja", "SK", "Žilina", "010 01", "Hlinkova"},
    {"Litwa", "LT", "Vilnius", "LT-01100", "Gedimino pr."},  {"Austria", "ATU", "Wien", "1010", "Kärntner Straße"},
};

}  // namespace

// ------------------------------------------------------------------ dictionaries

void generateDictionaries(Context& ctx) {
  Loader& l = *ctx.loader;
  Rng r = Rng::stream(ctx.options.seed, "dictionaries");
  const Words& w = words();

  Table mag(l, "GM_MAGAZYNY", "ID, NUMER, NAZWA, ARCHIWALNY", "GEN_GM_MAGAZYNY");
  struct W {
    const char *number, *name;
    bool archived;
    int weight;
  };
  static const W warehouses[] = {
      {"M1", "Magazyn główny", false, 6},
      {"M2", "Hurtownia Poznań", false, 3},
      {"M3", "Sklep firmowy Kraków", false, 2},
      {"M4", "Magazyn serwisowy", false, 1},
      {"M5", "Magazyn Łódź (zamknięty)", true, 0},
      {"M6", "Centrum Logistyczne Gądki – magazyn wysokiego składowania, hala B, strefa przyjęć i wydań", false, 1},
  };
  for (const auto& x : warehouses) {
    // Each warehouse goes both to GM_MAGAZYNY and to ctx.warehouses. The weight is not written to
    // the table and is only carried in ctx; the archived warehouse has weight 0.
    Warehouse h{mag.nextId(), x.number, cp(x.name), x.archived, x.weight};
    mag.put(h.id).put(h.number).put(h.name).put(h.archived ? 1 : 0).insert();
    ctx.warehouses.push_back(h);
  }

  Table ceny(l, "GM_CENY", "ID, NAZWA", "GEN_GM_CENY");
  for (const char* n : {"Detaliczna", "Hurtowa A", "Hurtowa B", "Hurtowa C", "Hurtowa D", "Internetowa", "Ewidencyjna"})
    ceny.put(ceny.nextId()).put(cp(n)).insert();

  // Payment methods as users of an ERP name them: the same method in many spellings.
  Table zap(l, "GM_SPOSOBY_ZAP", "ID, NAZWA, TERMIN", "GEN_GM_SPOSOBY_ZAP");
  struct M {
    const char* name;
    int days;
    bool cash;
  };
  // The order matters: ctx.paymentMethods keeps it, contractors pick a method by index, and the
  // retail contractor always takes index 0. TERMIN gets the days; the cash flag is kept only in
  // ctx.
  static const M methods[] = {
      {"gotówka", 0, true},          {"Gotówka", 0, true},        {"GOTÓWKA", 0, true},
      {"gotowka", 0, true},          {"przelew 7 dni", 7, false}, {"przelew 14 dni", 14, false},
      {"Przelew 14 dni", 14, false}, {"Przelew 21 dni", 21, false}, {"przelew 30 dni", 30, false},
      {"PRZELEW 60 DNI", 60, false}, {"przelew", 14, false},      {"za pobraniem", 0, true},
      {"Za pobraniem (kurier)", 0, true}, {"pobranie", 0, true},  {"karta płatnicza", 0, true},
      {"Karta kredytowa", 0, true},  {"czek", 7, false},          {"kompensata", 30, false},
      {"przedpłata", 0, false},      {"Przedpłata 100%", 0, false}, {"kredyt kupiecki 30 dni", 30, false},
      {"barter", 30, false},         {"BLIK", 0, true},           {"przelew/karta", 7, false},
      {"inna", 14, false},
  };
  for (const auto& m : methods) {
    PaymentMethod p{zap.nextId(), cp(m.name), m.days, m.cash};
    zap.put(p.id).put(p.name).put(p.days).insert();
    ctx.paymentMethods.push_back(p);
  }

  Table rab(l, "GM_RABATY", "ID, NAZWA, TYP, RABAT1", "GEN_GM_RABATY");
  struct D {
    const char* name;
    int type;
    double percent;
  };
  // Type 1 rows carry a percentage in RABAT1, and the single type 2 row puts its 50 in the same
  // column.
  static const D discounts[] = {{"Rabat stały 5%", 1, 5},           {"Rabat 10%", 1, 10},
                                {"Rabat hurtowy 15%", 1, 15},        {"Rabat kwotowy 50 zł", 2, 50},
                                {"Rabat promocyjny 3%", 1, 3},       {"Rabat lojalnościowy 7,5%", 1, 7.5}};
  for (const auto& d : discounts) {
    int id = rab.nextId();
    rab.put(id).put(cp(d.name)).put(d.type).put(d.percent).insert();
    // Each contractor terms row that gets a discount picks one of these ids at random.
    ctx.discountIds.push_back(id);
  }

  Table groups(l, "R3_CONTACT_GROUPS", "ID, NAME", "GEN_R3_CONTACT_GROUPS");
  // Contractors later refer to groups as numbers 1 to the list's size, so they match these rows
  // only when the ids run from 1 in list order.
  for (const auto& g : w.contactGroups) groups.put(groups.nextId()).put(g).insert();
  Table ext(l, "R3_EXT_TYPES", "ID, KIND, NAME", "GEN_R3_EXT_TYPES");
  // Every lead source is written with kind 1; contractors' CRM rows refer to them as 1 to the
  // list's size.
  for (const auto& s : w.leadSources) ext.put(ext.nextId()).put(1).put(s).insert();
  (void)r;
}

// ------------------------------------------------------------------ employees

namespace {

/// R3_CONTACTS, shared by employees' cards, contractors and private persons.
const char* const kContactColumns =
    "ID, CONTACT_TYPE, SHORT_NAME, FULL_NAME, TAXID, STREET, BUILDING_NUMBER, APARTMENT_NUMBER, ZIPCODE, PLACE, "
    "POCZTA, GMINA, POWIAT, PROVINCE, COUNTRY, PURCHASER, DELIVERER, CANVASSER, ARCHIWALNY, GROUP_ID, "
    "DESCRIPTION_ID, C_DATE";

}  // namespace

void generateEmployees(Context& ctx) {
  Loader& l = *ctx.loader;
  Rng r = Rng::stream(ctx.options.seed, "employees");
  const Words& w = words();
  Table contacts(l, "R3_CONTACTS", kContactColumns, "GEN_R3_CONTACTS");
  Table workers(l, "R3_CONTACTS_WORKERS", "ID, CONTACT_ID, IMIE_PIERWSZE, NAZWISKO, NAZWA_WYSWIETLANA",
                "GEN_R3_CONTACTS_WORKERS");
  Table users(l, "CRM_OS_PERSONS", "ID, CONTACT_ID, LOGIN", "GEN_CRM_OS_PERSONS");
  Table resp(l, "CRM_RESPONSIBILITIES", "RESP_ID, OS_PERSON_ID, NAME", "GEN_CRM_RESPONSIBILITIES");

  // The headcount grows with the square root of the scale and never falls below 8, so the special
  // indices 3, 5, 6 and 7 always exist. Scale 1 gives 20, scale 4 gives 40, and scale 0.04 gives
  // 4, which is raised to 8.
  int n = static_cast<int>(std::max(8.0, std::round(20.0 * std::sqrt(ctx.options.scale))));
  // Logins issued so far, kept so that each login is unique.
  std::unordered_set<std::string> logins;
  // Employees get their contact cards before any contractor: a contact id of the
  // import's caretaker chain is then always an employee's.
  for (int i = 0; i < n; ++i) {
    Employee e;
    bool female = r.chance(0.4);
    e.first = female ? r.pick(w.femaleFirst) : r.pick(w.maleFirst);
    e.last = r.pick(w.surnames);
    if (female) e.last = feminine(e.last);
    // The name is copied from the first entry of ctx.employees, which is this run's first employee
    // only when ctx held none before.
    if (i == 3 && !ctx.employees.empty()) {  // two employees of the same name
      e.first = ctx.employees[0].first;
      e.last = ctx.employees[0].last;
    }
    if (i == 6 || i == 7) {  // a full name longer than the 121 characters the CRM's operator search takes
      // Surname parts are chained with dashes until the surname reaches 120 characters or more;
      // the parts are chosen by a formula of i and j, and for women each part is made feminine.
      for (std::size_t j = 1; e.last.size() < 120; ++j) {
        const std::string& part = w.surnames[(static_cast<std::size_t>(i) * 11 + j * 7) % w.surnames.size()];
        e.last += "-" + (female ? feminine(part) : part);
      }
      // After the cut, trailing dashes are dropped. With a first name of two or more letters and a
      // blank, the full name then passes 121 characters.
      e.last.resize(120);
      while (e.last.back() == '-') e.last.pop_back();
    }
    bool noFirstName = i == 5;  // a record without a first name
    e.id = workers.nextId();
    // The chance is always drawn, but the first eight employees get a card whatever it returns, so
    // the duplicate, nameless and long-name cases all have one. Later employees get a card nine
    // times in ten.
    if (!r.chance(0.1) || i < 8) {
      e.contactId = contacts.nextId();
      // Contact type 2 with a fixed company address. The short name is surname then first name,
      // and the full name is first name then surname, or the surname alone. The creation date lies
      // 30 to 3000 days before the first day.
      contacts.put(e.contactId).put(2).put(e.last + " " + (noFirstName ? std::string() : e.first))
          .put(noFirstName ? e.last : e.first + " " + e.last)
          .putNull().put(cp("ul. Przemysłowa")).put("12").putNull().put("30-150").put(cp("Kraków"))
          .putNull().putNull().putNull().put(cp("małopolskie")).put("Polska")
          .put(0).put(0).put(0).put(0).putNull().putNull().put(ctx.firstDay + (-r.range(30, 3000)))
          .insert();
    }
    // contactId is set only when a card is written; the login step below runs only when it is
    // positive.
    workers.put(e.id).putRef(e.contactId);
    if (noFirstName)
      workers.putNull();
    else
      workers.put(e.first);
    // 70% of display names are the full name; the rest are an initial, a dot and the surname.
    workers.put(e.last).put(r.chance(0.7) ? e.first + " " + e.last : e.first.substr(0, 1) + ". " + e.last).insert();
    // The first name is cleared only after the rows are written, so the login and the
    // responsibility name see it empty, and the login becomes the lower-cased surname alone.
    if (noFirstName) e.first.clear();
    if (e.contactId > 0 && r.chance(0.75)) {
      std::string login = asciiLower(e.first.substr(0, 1) + e.last);
      while (logins.count(login)) login += std::to_string(r.below(10));
      logins.insert(login);
      int uid = users.nextId();
      users.put(uid).put(e.contactId).put(login).insert();
      int rid = resp.nextId();
      resp.put(rid).put(uid).put(cp("Opiekun handlowy: ") + e.first + " " + e.last).insert();
      // Contractors choose their caretaker's responsibility from this list.
      ctx.responsibilities.push_back(rid);
    }
    ctx.employees.push_back(e);
  }
  // A responsibility of a user without an employee card: its caretaker stays empty.
  int uid = users.nextId();
  // A user with a NULL contact id, so its responsibility links to no employee.
  users.put(uid).putNull().put("serwis").insert();
  int rid = resp.nextId();
  resp.put(rid).put(uid).put(cp("Konto serwisowe")).insert();
  ctx.responsibilities.push_back(rid);
}

// ------------------------------------------------------------------ contractors

namespace {

// company is true for the three shapes that end in a stem or a legal form, and false for the two
// trade shapes.
struct CompanyName {
  std::string full, shortName;
  bool company = true;  // a legal person (REGON, KRS likely)
};

CompanyName companyName(Rng& r, const Address& a) {
  const Words& w = words();
  auto stem = [&] {
    std::string s = r.pick(w.companyStems) + r.pick(w.companySuffixes);
    return s;
  };
  CompanyName c;
  double u = r.unit();
  static const std::string quoteOpen = cp("„"), quoteClose = cp("”");
  // One draw picks one of five shapes: 28% a trade with a quoted noun and the owner's name, 35% a
  // stem with a legal form, 15% a partnership of two surnames, 12% a trade with a stem, and 10% a
  // stem joined to the place name with a legal form.
  if (u < 0.28) {
    std::string noun = r.pick(w.companyNouns);
    std::string first = r.pick(w.maleFirst), last = r.pick(w.surnames);
    c.full = r.pick(w.companyTrades) + " " + quoteOpen + noun + quoteClose + " " + first + " " + last;
    c.shortName = upperCase(noun) + " " + upperCase(last);
    c.company = false;
  } else if (u < 0.63) {
    std::string s = stem();
    std::string kind = r.pick(w.companyKinds);
    // An empty legal form adds no trailing blank.
    c.full = s + (kind.empty() ? "" : " " + kind);
    c.shortName = r.chance(0.5) ? upperCase(s) : s;
  } else if (u < 0.78) {
    std::string a1 = r.pick(w.surnames), a2 = r.pick(w.surnames);
    c.full = a1 + " i " + a2 + " " + (r.chance(0.5) ? "s.c." : cp("Spółka Jawna"));
    c.shortName = upperCase(a1 + " I " + a2);
  } else if (u < 0.90) {
    std::string s = stem();
    c.full = r.pick(w.companyTrades) + " " + s;
    c.shortName = upperCase(s);
    c.company = false;
  } else {
    std::string s = stem();
    c.full = s + "-" + a.place->name + " " + r.pick(w.companyKinds);
    c.shortName = upperCase(s + "-" + a.place->name);
  }
  if (r.chance(0.02))  // a short name longer than the CRM keeps
    c.shortName = upperCase(cp("Przedsiębiorstwo Handlowe ") + c.shortName);
  return c;
}

// Keeps only the ASCII letters and digits of the lower-cased short name, at most 20 of them, then
// adds a top-level domain, with .pl drawn half the time. For example, KOWALSKI I NOWAK gives
// kowalskiinowak plus a domain ending, and a name with no such character gives firma.
std::string domainOf(Rng& r, const std::string& shortName) {
  std::string d;
  for (char ch : asciiLower(shortName))
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) d.push_back(ch);
  if (d.size() > 20) d.resize(20);
  if (d.empty()) d = "firma";
  static const char* tlds[] = {".pl", ".pl", ".pl", ".com.pl", ".eu", ".com"};
  return d + r.pick(tlds);
}

}  // namespace

void generateContractors(Context& ctx) {
  Loader& l = *ctx.loader;
  Rng r = Rng::stream(ctx.options.seed, "contractors");
  const Words& w = words();
  Table contacts(l, "R3_CONTACTS", kContactColumns, "GEN_R3_CONTACTS");
  Table descriptions(l, "R3_DESCRIPTIONS", "ID, CONTENT", "GEN_R3_DESCRIPTIONS");
  Table firms(l, "R3_CONTACTS_FIRMS", "CONTACT_ID, REGON, KRS");
  Table crm(l, "R3_CONTACTS_CRM", "CONTACT_ID, RESPONSIBILITY_ID, LEAD_SOURCE_ID, PRIVATE");
  Table terms(l, "GM_KONTRAHENCI", "IDK, RCENY, MAXDLUG, SPOSOB_ZAP, RRABAT");
  Table phones(l, "R3_CONTACT_PHONES", "ID, CONTACT_ID, PERSON_ID, TYPE_ID, NUMBER", "GEN_R3_CONTACT_PHONES");
  Table web(l, "R3_CONTACT_WEB_ADDRESSES", "ID, CONTACT_ID, PERSON_ID, TYPE_ID, ADDRESS, DEFAULT_ADDRESS",
            "GEN_R3_CONTACT_WEB_ADDRESSES");

  const int n = ctx.count(1000, 10);
  // The CRM tells contractors apart by the first 30 characters of the short name in
  // upper case, so that is what "unique" means here.
  std::unordered_set<std::string> shortNames;
  // Two names clash when their first 30 characters match in upper case, so Abc and ABC count as
  // the same name.
  auto shortKey = [](const std::string& s) { return upperCase(s.substr(0, 30)); };
  auto taken = [&](const std::string& s) { return shortNames.count(shortKey(s)) > 0; };
  // A suffix that tells a name apart must land inside the part the CRM compares.
  auto withSuffix = [](const std::string& base, const std::string& suffix) {
    // The base is cut so that base and suffix together end within 30 characters: a 40-character
    // base with " 2" keeps 28 characters, for exactly 30. A suffix longer than 29 keeps one
    // character of the base and is itself clipped by the key.
    return base.substr(0, 30 - std::min<std::size_t>(suffix.size(), 29)) + suffix;
  };
  // usedShortNames holds each distinct short name once, in order of first use, with the retail
  // contractor's first; taxIds may hold one id several times.
  std::vector<std::string> usedShortNames, taxIds;
  const int groupCount = static_cast<int>(w.contactGroups.size());
  const int sourceCount = static_cast<int>(w.leadSources.size());

  // Values must follow kContactColumns one for one; this writer serves both contractors and
  // private persons.
  auto writeContact = [&](Party& p, const Address& a, int type, bool canvasser, bool archived, int group, int description) {
    contacts.put(p.id).put(type).put(p.shortName);
    // An empty full name is written half the time as NULL and otherwise as an empty string.
    if (p.fullName.empty() && r.chance(0.5))
      contacts.putNull();
    else
      contacts.put(p.fullName);
    contacts.putOpt(p.taxId).putOpt(p.street).putOpt(p.building).putOpt(p.apartment).putOpt(p.zip).putOpt(p.place);
    const Place& pl = *a.place;
    // Only Polska, PL and an empty country count as domestic; any other country gets NULL post
    // office, commune, county and province.
    if (p.country != "Polska" && !p.country.empty() && p.country != "PL") {
      contacts.putNull().putNull().putNull().putNull();
    } else {
      // The post office is written when it differs from the place name; when it matches, half the
      // rows repeat the place name and half leave it NULL.
      if (pl.postOffice != pl.name) contacts.put(pl.postOffice);
      else if (r.chance(0.5)) contacts.put(pl.name);
      else contacts.putNull();
      contacts.put(pl.commune).put(pl.county);
      double u = r.unit();
      // The province is written as listed 85% of the time, NULL 10% and in upper case 5%.
      if (u < 0.85) contacts.put(pl.province);
      else if (u < 0.95) contacts.putNull();
      else contacts.put(upperCase(pl.province));
    }
    // The creation date lies 1 to 2500 days before the first day; group and description are passed
    // as numbers, with 0 for none.
    contacts.putOpt(p.country).put(p.purchaser ? 1 : 0).put(p.deliverer ? 1 : 0).put(canvasser ? 1 : 0)
        .put(archived ? 1 : 0).putRef(group).putRef(description)
        .put(DateTime(ctx.firstDay.value - r.range(1, 2500)))
        .insert();
  };

  auto phonesAndMail = [&](int contactId, const Place& place, const std::string& domain) {
    double u = r.unit();
    // 15% have no landline, 55% one, 25% two and 5% three.
    int landlines = u < 0.15 ? 0 : u < 0.70 ? 1 : u < 0.95 ? 2 : 3;
    for (int i = 0; i < landlines; ++i)
      phones.put(phones.nextId()).put(contactId).putNull().put(1).put(landline(r, place)).insert();
    if (r.chance(0.25)) phones.put(phones.nextId()).put(contactId).putNull().put(2).put(landline(r, place)).insert();
    if (r.chance(0.4)) phones.put(phones.nextId()).put(contactId).putNull().put(3).put(mobile(r)).insert();
    u = r.unit();
    // 15% have no e-mail, 70% one and 15% two.
    int mails = u < 0.15 ? 0 : u < 0.85 ? 1 : 2;
    static const char* locals[] = {"biuro", "info", "kontakt", "sekretariat", "zamowienia", "handlowy", "faktury"};
    // Exactly one e-mail is marked default: the first, or, with two addresses, the second half the
    // time.
    int defaultAt = mails == 2 && r.chance(0.5) ? 1 : 0;
    for (int i = 0; i < mails; ++i)
      web.put(web.nextId()).put(contactId).putNull().put(4).put(email(r, r.pick(locals), domain))
          .put(i == defaultAt ? 1 : 0).insert();
    if (r.chance(0.4)) {
      static const char* forms[] = {"www.", "http://www.", "https://", ""};
      // A website is written in one of four forms, one of them with no prefix, and is always
      // marked default.
      web.put(web.nextId()).put(contactId).putNull().put(5).put(std::string(r.pick(forms)) + domain).put(1).insert();
    }
  };

  for (int i = 0; i < n; ++i) {
    Party p;
    p.id = contacts.nextId();
    p.contactType = 0;
    Address a = address(r);
    // Index 0 draws nothing here, so the retail contractor is never foreign.
    bool foreign = i > 0 && r.chance(0.02);
    if (i == 0) {
      p.shortName = std::string(kRetailContractorShortName);
      p.fullName = cp("Klient detaliczny (sprzedaż paragonowa)");
      p.purchaser = true;
      p.country = "Polska";
    } else {
      CompanyName c = companyName(r, a);
      // Most short names are unique; a few repeat an earlier one exactly, as users do.
      if (usedShortNames.size() > 1 && r.chance(0.004)) {
        // Indexing from 1 keeps the retail contractor's name, which is always first, out of the
        // repeats; the size check guarantees there is another name to choose.
        p.shortName = usedShortNames[1 + r.below(static_cast<std::uint32_t>(usedShortNames.size() - 1))];
      } else {
        p.shortName = c.shortName;
        // A clash is broken first with the place name in upper case, then with numbers from 2
        // until the key is free: ABC, then ABC LUBLIN, then ABC 2.
        if (taken(p.shortName)) p.shortName = withSuffix(c.shortName, " " + upperCase(a.place->name));
        for (int k = 2; taken(p.shortName); ++k) p.shortName = withSuffix(c.shortName, " " + std::to_string(k));
      }
      // Full names are 2% empty, 2% blanks only, 5% padded with blanks, and the rest as built.
      double u = r.unit();
      if (u < 0.02) p.fullName = "";
      else if (u < 0.04) p.fullName = "   ";
      else if (u < 0.09) p.fullName = " " + c.full + " ";
      else p.fullName = c.full;
      p.purchaser = r.chance(0.85);
      // Purchasers are also deliverers in 12% of cases and others in 90%, so about 0.85·0.12 +
      // 0.15·0.9 ≈ 24% of contractors are deliverers.
      p.deliverer = r.chance(p.purchaser ? 0.12 : 0.9);
      if (foreign) {
        const Foreign& f = r.pick(kForeign);
        p.country = cp(f.country);
        // Foreign tax ids are the country prefix plus nine random digits, with no check digit.
        p.taxId = f.taxPrefix + digits(r, 9);
        p.place = cp(f.place);
        p.zip = f.zip;
        p.street = cp(f.street);
        p.building = std::to_string(1 + r.below(90));
      } else {
        double cu = r.unit();
        // The domestic country is Polska 80% of the time, empty 15% and PL 5%.
        p.country = cu < 0.80 ? "Polska" : cu < 0.95 ? "" : "PL";
        // 0.5% reuse an earlier tax id, 3% of the rest have none, and the others get a fresh NIP.
        if (!taxIds.empty() && r.chance(0.005))
          p.taxId = r.pick(taxIds);  // a branch under the same tax id
        else if (!r.chance(0.03))
          p.taxId = nip(r);
      }
      // Every tax id, reused ones included, goes back into the list, so an id that repeats is more
      // likely to be picked again.
      if (!p.taxId.empty()) taxIds.push_back(p.taxId);
    }
    // The key is recorded for every contractor, but only a name new to the set joins
    // usedShortNames.
    if (shortNames.insert(shortKey(p.shortName)).second) usedShortNames.push_back(p.shortName);
    // Foreign contractors keep the address from the foreign table; all others take the drawn
    // address.
    if (!foreign) {
      p.street = a.street;
      p.building = a.building;
      p.apartment = a.apartment;
      p.zip = a.zip;
      p.place = a.place->name;
    }
    // A contractor that is not inserted gets no rows at all, but it stays in ctx and in the
    // purchaser and deliverer lists.
    p.inserted = i == 0 || !r.chance(0.005);  // a few were removed after their documents
    p.priceKind = 0;
    {
      double u = r.unit();
      // Price kinds 1 to 6 take 40, 25, 15, 7, 5 and 3%, and 0 takes the remaining 5%.
      p.priceKind = u < 0.40 ? 1 : u < 0.65 ? 2 : u < 0.80 ? 3 : u < 0.87 ? 4 : u < 0.92 ? 5 : u < 0.95 ? 6 : 0;
    }
    // This is an index into ctx.paymentMethods, not an id, or -1 for none; the terms row maps it
    // to the id.
    p.paymentMethod = r.chance(0.85) ? static_cast<int>(r.below(static_cast<std::uint32_t>(ctx.paymentMethods.size()))) : -1;
    // The retail contractor overrides both draws and gets the first payment method.
    if (i == 0) {
      p.priceKind = kPriceKindRetail;
      p.paymentMethod = 0;
    }

    if (p.inserted) {
      int description = 0;
      // 15% get a description of one note, and 40% of those get two notes joined by CRLF.
      if (r.chance(0.15)) {
        description = descriptions.nextId();
        std::string text = r.pick(w.contractorNotes);
        if (r.chance(0.4)) text += "\r\n" + r.pick(w.contractorNotes);
        descriptions.put(description).putBlob(text).insert();
      }
      // 60% join a group numbered from 1 to the group count; 0 stands for none.
      int group = r.chance(0.6) ? 1 + static_cast<int>(r.below(static_cast<std::uint32_t>(groupCount))) : 0;
      // Contact type 0; 3% are canvassers, and 3% of contractors after the first are archived.
      writeContact(p, a, 0, r.chance(0.03), i > 0 && r.chance(0.03), group, description);
      if (i > 0 && r.chance(0.8)) {
        // 80% of contractors other than retail get a REGON, and half of those also get a ten-digit
        // KRS that starts with four zeros.
        firms.put(p.id).put(regon(r));
        if (r.chance(0.5)) firms.put("0000" + digits(r, 6)); else firms.putNull();
        firms.insert();
      }
      if (r.chance(0.85)) {
        crm.put(p.id);
        // Caretaker and lead source are each NULL when not drawn; 3% of CRM rows are marked
        // private.
        if (!ctx.responsibilities.empty() && r.chance(0.6)) crm.put(r.pick(ctx.responsibilities)); else crm.putNull();
        if (r.chance(0.4)) crm.put(1 + static_cast<int>(r.below(static_cast<std::uint32_t>(sourceCount)))); else crm.putNull();
        crm.put(r.chance(0.03) ? 1 : 0).insert();
      }
      if (i == 0 || r.chance(0.9)) {
        // Four of the ten limits are 0, so about 40% of terms rows get a limit of 0.
        static const double limits[] = {0, 0, 0, 0, 5000, 10000, 20000, 50000, 100000, 2500.5};
        terms.put(p.id).putRef(p.priceKind).put(r.pick(limits));
        // A value of -1 means no method and leaves the column NULL.
        if (p.paymentMethod >= 0) terms.put(ctx.paymentMethods[static_cast<std::size_t>(p.paymentMethod)].id); else terms.putNull();
        if (r.chance(0.2)) terms.put(r.pick(ctx.discountIds)); else terms.putNull();
        terms.insert();
      }
      // The retail contractor gets no phones, e-mails or website.
      if (i > 0) phonesAndMail(p.id, *a.place, domainOf(r, p.shortName));
    }
    // The index is taken before the push, so purchasers and deliverers hold positions in
    // ctx.contractors; the retail contractor never enters purchasers.
    std::size_t index = ctx.contractors.size();
    if (p.purchaser && i > 0) ctx.purchasers.push_back(index);
    if (p.deliverer) ctx.deliverers.push_back(index);
    ctx.contractors.push_back(std::move(p));

    // Now and then a private customer: a contact that is not a contractor.
    if (r.chance(0.05)) {
      // About 5% of iterations add a private person of contact type 1. Its id comes from the same
      // contact counter, so private ids sit between contractors' ids.
      Party q;
      q.id = contacts.nextId();
      q.contactType = 1;
      bool female = r.chance(0.5);
      std::string first = female ? r.pick(w.femaleFirst) : r.pick(w.maleFirst);
      std::string last = female ? feminine(r.pick(w.surnames)) : r.pick(w.surnames);
      q.shortName = last + " " + first;
      q.fullName = first + " " + last;
      Address qa = address(r);
      q.street = qa.street;
      q.building = qa.building;
      q.apartment = qa.apartment;
      q.zip = qa.zip;
      q.place = qa.place->name;
      q.country = "Polska";
      q.purchaser = true;
      writeContact(q, qa, 1, false, false, 0, 0);
      // A private person gets only a mobile, half the time, and is kept in ctx.privatePersons, not
      // among contractors.
      if (r.chance(0.5)) phones.put(phones.nextId()).put(q.id).putNull().put(3).put(mobile(r)).insert();
      ctx.privatePersons.push_back(std::move(q));
    }
  }
  // The retail contractor is the first entry of ctx.contractors.
  ctx.retailContractor = 0;
}

// ------------------------------------------------------------------ contact persons

void generateContactPersons(Context& ctx) {
  Loader& l = *ctx.loader;
  Rng r = Rng::stream(ctx.options.seed, "persons");
  const Words& w = words();
  Table persons(l, "R3_PERSONS",
                "ID, CONTACT_ID, FIRSTNAME, SURNAME, SEX, BUSINESS_ID, STREET, BUILDING_NUMBER, APARTMENT_NUMBER, "
                "ZIPCODE, PLACE, PROVINCE, COUNTRY, PERSONAL_NUMBER, TAXID",
                "GEN_R3_PERSONS");
  Table business(l, "R3_CONTACT_BUSINESS", "ID, JOB_TITLE, DEPARTMENT", "GEN_R3_CONTACT_BUSINESS");
  Table phones(l, "R3_CONTACT_PHONES", "ID, CONTACT_ID, PERSON_ID, TYPE_ID, NUMBER", "GEN_R3_CONTACT_PHONES");
  Table web(l, "R3_CONTACT_WEB_ADDRESSES", "ID, CONTACT_ID, PERSON_ID, TYPE_ID, ADDRESS, DEFAULT_ADDRESS",
            "GEN_R3_CONTACT_WEB_ADDRESSES");

  // Starting at 1 skips the retail contractor, and contractors that were not inserted get no
  // persons because they have no contact row.
  for (std::size_t ci = 1; ci < ctx.contractors.size(); ++ci) {
    const Party& c = ctx.contractors[ci];
    if (!c.inserted) continue;
    double u = r.unit();
    // 30% of contractors get no person, 35% one, 20% two, 10% three and 5% four.
    int count = u < 0.30 ? 0 : u < 0.65 ? 1 : u < 0.85 ? 2 : u < 0.95 ? 3 : 4;
    // The domain is drawn again from this stream, so its ending can differ from the one on the
    // contractor's own addresses.
    std::string domain = domainOf(r, c.shortName);
    for (int k = 0; k < count; ++k) {
      int id = persons.nextId();
      bool female = r.chance(0.42);
      std::string first = female ? r.pick(w.femaleFirst) : r.pick(w.maleFirst);
      std::string last = r.pick(w.surnames);
      if (female) last = feminine(last);
      int businessId = 0;
      // 70% get a business row with a job title and, 60% of the time, a department.
      if (r.chance(0.7)) {
        businessId = business.nextId();
        business.put(businessId).put(r.pick(w.jobTitles));
        if (r.chance(0.6)) business.put(r.pick(w.departments)); else business.putNull();
        business.insert();
      }
      // Each person references the contractor's contact id. First name and surname are each NULL
      // in 1% of rows, and sex in 8%.
      persons.put(id).put(c.id);
      if (r.chance(0.01)) persons.putNull(); else persons.put(first);
      if (r.chance(0.01)) persons.putNull(); else persons.put(last);
      double s = r.unit();
      if (s < 0.92) persons.put(female ? "F" : "M"); else persons.putNull();
      persons.putRef(businessId);
      // A quarter get a home address filling seven columns, or else seven NULLs; the country is
      // Polska, or lower-case polska 30% of the time.
      if (r.chance(0.25)) {
        Address a = address(r);
        persons.putOpt(a.street).put(a.building).putOpt(a.apartment).put(a.zip).put(a.place->name)
            .put(a.place->province).put(r.chance(0.7) ? "Polska" : "polska");
      } else {
        persons.putNull().putNull().putNull().putNull().putNull().putNull().putNull();
      }
      // The PESEL is drawn for the same sex as the person.
      if (r.chance(0.2)) persons.put(pesel(r, female)); else persons.putNull();
      if (r.chance(0.03)) persons.put(nip(r)); else persons.putNull();
      persons.insert();

      double pu = r.unit();
      int lines = pu < 0.35 ? 0 : pu < 0.9 ? 1 : 2;
      // Phone area codes come from a freshly drawn place, not from the person's address.
      const Place& place = words().places[r.skewed(static_cast<std::uint32_t>(words().places.size()))];
      // Person phones set PERSON_ID and leave CONTACT_ID NULL, the reverse of contractor phones.
      for (int i = 0; i < lines; ++i) phones.put(phones.nextId()).putNull().put(id).put(1).put(landline(r, place)).insert();
      if (r.chance(0.05)) phones.put(phones.nextId()).putNull().put(id).put(2).put(landline(r, place)).insert();
      if (r.chance(0.5)) phones.put(phones.nextId()).putNull().put(id).put(3).put(mobile(r)).insert();
      if (r.chance(0.7)) {
        // The local part is first.last. 80% use the contractor's domain and the rest a free mail
        // domain, and the single address is marked default.
        std::string local = asciiLower(first) + "." + asciiLower(last);
        std::string dom = r.chance(0.8) ? domain : r.pick(w.freeMailDomains);
        web.put(web.nextId()).putNull().put(id).put(4).put(email(r, local, dom)).put(1).insert();
      }
      // The rare website is not marked default.
      if (r.chance(0.03)) web.put(web.nextId()).putNull().put(id).put(5).put("www." + domain).put(0).insert();
    }
  }
}

}  // namespace kerv::host::gen
