// CRM operators for the generated employees, so that pairing employees with
// operators meets every case: a match, a match in another letter case, a name
// two operators share, a name longer than the search takes, and no operator.
#include "db/query.h"
#include "db/transaction.h"
#include "host/databases/generator.h"
#include "platform/cp1250.h"

#include <set>
#include <string>
#include <vector>

namespace kerv::host {

namespace {

/// The operator search compares this many characters of a full name.
constexpr std::size_t kSzukanaNazwa = 121;

struct Employee {
  std::int64_t id = 0;
  std::string first, last;
};

}  // namespace

int addSampleOperators(db::Attachment& crm, db::Attachment& source) {
  std::vector<Employee> employees;
  {
    db::Transaction tr(source);
    db::Query q(source, tr,
                "select ID, IMIE_PIERWSZE, NAZWISKO from R3_CONTACTS_WORKERS "
                "where CONTACT_ID > 0 and IMIE_PIERWSZE is not null and NAZWISKO is not null order by ID");
    for (q.open(); !q.eof(); q.next())
      employees.push_back({q.fieldAt(0).asInt64(), q.fieldAt(1).asText(), q.fieldAt(2).asText()});
    tr.commit();
  }

  db::Transaction tr(crm);
  db::Query write(crm, tr,
                  "update or insert into OPERATOR (LOGIN, IMIE, NAZWISKO, IMIENAZWISKO, EXXLOGIN, IDODDZIALU, "
                  "AKTYWNY, USUNIETY) values (:LOGIN, :IMIE, :NAZWISKO, :IMIENAZWISKO, '', 1, 1, 0) matching (LOGIN)");
  int written = 0;
  auto add = [&](const std::string& login, const Employee& e, const std::string& fullName) {
    write.param("LOGIN").setText(login);
    write.param("IMIE").setText(cut(e.first, 60));
    write.param("NAZWISKO").setText(cut(e.last, 60));
    write.param("IMIENAZWISKO").setText(fullName);
    write.execute();
    ++written;
  };

  std::set<std::string> names;  // upper-case: namesakes share the first one's operator
  bool shared = false;
  for (std::size_t i = 0; i < employees.size(); ++i) {
    const Employee& e = employees[i];
    const std::string full = e.first + " " + e.last;
    const bool tooLong = full.size() > kSzukanaNazwa;
    if (i % 4 == 3 && !tooLong) continue;  // no operator
    std::string name = cut(full, kSzukanaNazwa);
    if (!names.insert(upperCase(name)).second) continue;
    if (i % 4 == 2) name = i % 8 == 2 ? upperCase(name) : lowerCase(name);
    const std::string login = "kerv" + std::to_string(e.id);
    add(login, e, name);
    if (i % 4 == 1 && !shared) {  // a second operator of that name: the search finds none
      add(login + "b", e, name);
      shared = true;
    }
  }
  tr.commit();
  return written;
}

}  // namespace kerv::host
