#pragma once
// What the engine tests share: a CRM and a source database with the worker's
// modules connected to them, a log folder, a "main thread" with its own message
// loop for the end handler, and readers of what the test host received.

#include "db/crm_module.h"
#include "db/query.h"
#include "db/script.h"
#include "db/source_module.h"
#include "db/transaction.h"
#include "engine/host_messages.h"
#include "platform/cp1250.h"
#include "platform/message_loop.h"
#include "platform/window.h"
#include "support/test_host.h"
#include "support/test_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kerv::engine::wspolne {

inline std::string cp(const char* utf8) { return utf8ToCp1250(utf8); }

/// A host recording every message the worker sends, with the texts of the atoms.
inline test::TestHost nowyHost() { return test::TestHost({KOMUNIKAT_LOG, KOMUNIKAT_ODRZUT, KOMUNIKAT_BLAD}); }

/// Texts of the messages of one number, in arrival order.
inline std::vector<std::string> teksty(const test::TestHost& host, platform::MessageId msg) {
  std::vector<std::string> out;
  for (const auto& m : host.messages())
    if (m.msg == msg) out.push_back(m.text);
  return out;
}

/// WParams of the messages of one number, in arrival order.
inline std::vector<std::int64_t> wparamy(const test::TestHost& host, platform::MessageId msg) {
  std::vector<std::int64_t> out;
  for (const auto& m : host.messages())
    if (m.msg == msg) out.push_back(m.wparam);
  return out;
}

/// The lines of a run log as the host receives them (an empty line travels as one blank).
inline std::vector<std::string> jakWyslane(std::vector<std::string> linie) {
  for (auto& l : linie)
    if (l.empty()) l = " ";
  return linie;
}

inline std::string czytajPlik(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

/// Files of a folder, by name.
inline std::vector<std::string> plikiW(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

/// A CRM and a source database, both embedded, with the worker's CRM module
/// connected as the owner and the source module connected to the source.
class Bazy {
 public:
  /// `zrodloBezSchematu`: the source is an empty database (its connection test fails).
  explicit Bazy(bool zrodloBezSchematu = false) {
    test::createCrm(dir.file("crm.fdb"))->disconnect();
    if (zrodloBezSchematu)
      test::createDatabase(dir.file("src.fdb"), 3)->disconnect();
    else
      test::createSource(dir.file("src.fdb"))->disconnect();
    katalogLogow = dir.file("logi");
    std::filesystem::create_directories(katalogLogow);
    crm = std::make_unique<db::TDMIW>(db::CrmLocation{"", dir.path().string() + "/", "crm.fdb"},
                                      [](const std::string&, const std::string&) {});
    crm->Utworz();
    zrodlo = std::make_unique<db::TDMImport>(*crm, false, [](const std::string&, const std::string&) {});
    opcje.IdKonfImport = 7;
    opcje.SERWER = dir.file("src.fdb");
    opcje.KATALOG1 = katalogLogow;
    opcje.CzasStartu = DateTime::encode(2024, 5, 15, 10, 20, 30);
    zrodlo->PolaczZrodlo(opcje);
  }

  /// Executes a statement on the CRM in a transaction of its own and commits it.
  void crmSql(const std::string& sql) {
    db::Transaction t(crm->BazaDanych);
    db::Query q(crm->BazaDanych, t, sql);
    q.execute();
    t.commit();
  }

  /// The first column of every row of a CRM select, as text.
  std::vector<std::string> crmKolumna(const std::string& sql) {
    db::Transaction t(crm->BazaDanych);
    db::Query q(crm->BazaDanych, t, sql);
    q.open();
    std::vector<std::string> out;
    for (; !q.eof(); q.next()) out.push_back(q.fieldAt(0).asText());
    t.commit();
    return out;
  }

  /// Replaces a CRM procedure with one of the same parameters whose outputs are
  /// all 0 and whose body is `cialo` (statements, each ending in ";"; the
  /// inputs are its variables).
  void zastepczaProcedura(const std::string& procedura, const std::string& cialo = {}) {
    db::Transaction tr(crm->BazaDanych);
    std::istringstream sygnatura(test::procedureSignature(crm->BazaDanych, tr, procedura));
    tr.commit();
    std::string wyjscia, wejscia, zera, slowo;
    bool wejscie = false;
    while (sygnatura >> slowo) {
      if (slowo == "|") {
        wejscie = true;
        continue;
      }
      const std::string nazwa = slowo.substr(0, slowo.find(':')), typ = slowo.substr(slowo.find(':') + 1);
      const std::string sql = typ == "I"    ? "INTEGER"
                              : typ == "S"  ? "SMALLINT"
                              : typ == "D"  ? "DOUBLE PRECISION"
                              : typ == "TS" ? "TIMESTAMP"
                              : typ == "B"  ? "BLOB SUB_TYPE 1"
                              : typ == "BB" ? "BLOB SUB_TYPE 0"
                                            : "VARCHAR(" + typ.substr(1) + ")";
      std::string& lista = wejscie ? wejscia : wyjscia;
      lista += (lista.empty() ? "" : ", ") + nazwa + " " + sql;
      if (!wejscie) zera += nazwa + " = 0; ";
    }
    db::runScript(crm->BazaDanych, "SET TERM ^;\nCREATE OR ALTER PROCEDURE " + procedura +
                                       (wejscia.empty() ? "" : " (" + wejscia + ")") +
                                       (wyjscia.empty() ? "" : " RETURNS (" + wyjscia + ")") + " AS BEGIN " + zera +
                                       cialo + "END^\nSET TERM ;^\n");
  }

  /// Makes a CRM table as a CRM without these columns has it: the procedures
  /// that read them become stand-ins doing nothing (see zastepczaProcedura), the
  /// keys and indexes on them go, then the columns.
  void crmBezKolumn(const std::string& tabela, const std::vector<std::string>& kolumny) {
    std::string lista;
    for (const auto& c : kolumny) lista += (lista.empty() ? "'" : ", '") + c + "'";
    for (const auto& p : crmKolumna("SELECT DISTINCT TRIM(RDB$DEPENDENT_NAME) FROM RDB$DEPENDENCIES WHERE "
                                    "RDB$DEPENDENT_TYPE = 5 AND RDB$DEPENDED_ON_NAME = '" + tabela +
                                    "' AND RDB$FIELD_NAME IN (" + lista + ")"))
      zastepczaProcedura(p);
    std::string ddl;
    for (const auto& klucz : crmKolumna("SELECT DISTINCT TRIM(C.RDB$CONSTRAINT_NAME) FROM RDB$RELATION_CONSTRAINTS C "
                                        "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME "
                                        "WHERE C.RDB$RELATION_NAME = '" + tabela + "' AND S.RDB$FIELD_NAME IN (" +
                                        lista + ")"))
      ddl += "ALTER TABLE " + tabela + " DROP CONSTRAINT " + klucz + ";\n";
    for (const auto& indeks : crmKolumna("SELECT DISTINCT TRIM(I.RDB$INDEX_NAME) FROM RDB$INDICES I JOIN "
                                         "RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
                                         "WHERE I.RDB$RELATION_NAME = '" + tabela + "' AND S.RDB$FIELD_NAME IN (" +
                                         lista + ") AND NOT EXISTS (SELECT 1 FROM RDB$RELATION_CONSTRAINTS C WHERE "
                                         "C.RDB$INDEX_NAME = I.RDB$INDEX_NAME)"))
      ddl += "DROP INDEX " + indeks + ";\n";
    for (const auto& c : kolumny) ddl += "ALTER TABLE " + tabela + " DROP " + c + ";\n";
    db::runScript(crm->BazaDanych, ddl);
  }

  /// Names of the hooks called so far, in order.
  std::vector<std::string> wywolaneHaki() { return crmKolumna("SELECT NAZWA FROM TEST_HOOKS_LOG ORDER BY ID"); }

  test::TempDir dir;
  std::string katalogLogow;
  std::unique_ptr<db::TDMIW> crm;
  std::unique_ptr<db::TDMImport> zrodlo;
  db::TOpcjeGImp opcje;
};

/// The worker's main thread for a test: a message loop with a hidden window.
class WatekGlowny {
 public:
  WatekGlowny() {
    std::promise<void> gotowy;
    watek_ = std::thread([this, &gotowy] {
      platform::MessageLoop petla;
      platform::Window okno(petla, "kerv-test-worker", [](platform::MessageId, platform::WParam, platform::LParam) {
        return platform::LResult{0};
      });
      petla_ = &petla;
      okno_ = okno.handle();
      gotowy.set_value();
      petla.run(okno);
    });
    gotowy.get_future().wait();
  }
  ~WatekGlowny() {
    platform::closeWindow(okno_);
    watek_.join();
  }
  WatekGlowny(const WatekGlowny&) = delete;
  WatekGlowny& operator=(const WatekGlowny&) = delete;

  /// Queues work on this thread (what an import thread's end handler needs).
  void wykonaj(std::function<void()> praca) { petla_->runOnLoop(std::move(praca)); }
  std::thread::id id() const { return watek_.get_id(); }

 private:
  platform::MessageLoop* petla_ = nullptr;
  platform::Handle okno_ = 0;
  std::thread watek_;
};

}  // namespace kerv::engine::wspolne
