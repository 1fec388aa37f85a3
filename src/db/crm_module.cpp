#include "db/crm_module.h"

#include "db/error.h"
#include "db/settings.h"
#include "platform/cp1250.h"
#include "platform/message_box.h"
#include "platform/process.h"

namespace kerv::db {

std::atomic<bool> PolaczonoZBaza{false};

namespace {

constexpr const char* kKonfiguracjeWersji =
    "select IDKONFIMPORT from KONFIMPORT where WERSJAZRODLA = :P with lock";

/// Locks the rows `sql` selects (its one parameter :P set to `value`) and gives them back at
/// once: true only while another transaction holds one of them.
bool WierszeZajete(Attachment& crm, const std::string& sql, int value) {
  db::Transaction tr(crm);
  db::Query q(crm, tr, sql);
  q.param("P").setInt(value);
  try {
    q.open();
  } catch (const DbError& e) {
    if (e.conflict()) return true;
    throw;
  }
  q.close();
  tr.rollback();
  return false;
}

}  // namespace

bool KonfiguracjaZajeta(Attachment& crm, int idKonfImport) {
  return WierszeZajete(crm, "select IDKONFIMPORT from KONFIMPORT where IDKONFIMPORT = :P with lock", idKonfImport);
}

bool KonfiguracjeWersjiZajete(Attachment& crm, int wersja) {
  return WierszeZajete(crm, kKonfiguracjeWersji, wersja);
}

void ZablokujKonfiguracjeWersji(Attachment& crm, Transaction& t, int wersja) {
  db::Query q(crm, t, kKonfiguracjeWersji);
  q.param("P").setInt(wersja);
  q.open();
  q.close();
}

bool BlokadaZatwierdzona(Attachment& crm, int idBlokady) {
  db::Transaction tr(crm);
  db::Query q(crm, tr, "select 1 from BLOKADY where IDBLOKADY = :ID");
  q.param("ID").setInt(idBlokady);
  q.open();
  const bool widoczna = q.rowCount() > 0;
  q.close();
  tr.commit();
  return widoczna;
}

bool TPassDM::SzukajHasla(const std::string& host, const std::string& path) {
  if (!HasloWlasciciela.empty()) return true;
  const WorkerSettings& s = ustawienia;
  ConnectParams p;
  p.database = host.find(':') != std::string::npos ? host + path : host + ":" + path;
  p.dialect = 1;
  p.user = s.ownerLookupUser;
  p.password = s.ownerLookupPassword;
  try {
    Attachment att(p);
    att.connect();
    db::Transaction tr(att);
    db::Query q(att, tr,
                "SELECT \n  P.WARTSTRING\nFROM PARAMETRY P\nWHERE P.NAME = 'C_KNF_SYSDBA_PASSWORD'\n"
                "  AND P.IDREPKOPIE = GEN_ID(BAZA_NR, 0)");
    q.open();
    HasloWlasciciela = q.rowCount() == 0 ? s.ownerFallbackPassword : q.fieldAt(0).asText();
    q.close();
    tr.commit();
    att.disconnect();
    return true;
  } catch (const std::exception& e) {
    HasloWlasciciela.clear();
    OstatniBlad = e.what();
    return false;
  }
}

TDMIW::TDMIW(CrmLocation location, MessageBoxFn messageBox)
    : Transaction(BazaDanych),
      TransactionR(BazaDanych),
      T_BLOKADY(BazaDanych),
      QueryR(BazaDanych, TransactionR),
      QueryW(BazaDanych, Transaction),
      Query(BazaDanych, Transaction),
      IBSP(BazaDanych, Transaction),
      IBSP_BeforeAfter(BazaDanych, Transaction),
      UpdateSlownik(BazaDanych, Transaction, "UPDATE SLOWNIK\nSET INFOSTRING = :INFOSTRING\nWHERE ID = :ID\nAND INFOSTRING <> :INFOSTRING"),
      SP_ZALOZBLOKADE(BazaDanych, T_BLOKADY, "SP_ZALOZBLOKADE"),
      Q_USUNBLOKADE(BazaDanych, T_BLOKADY, "DELETE FROM BLOKADY WHERE IDBLOKADY=:ID"),
      ibsp_SzukajOperatora(BazaDanych, Transaction, "SP_SZUKAJOPERATORA"),
      IBSP_DODAJWIADOMOSC(BazaDanych, Transaction, "SP_DODAJWIADOMOSC"),
      IBSPSL(BazaDanych, Transaction, "SP_WYDAJDODAJPOZYCJESLOWNIKA"),
      IBSPTW(BazaDanych, Transaction, "SP_IMPORTUJTOWAR"),
      IBSPSM2(BazaDanych, Transaction, "SP_IMPORTUJSTANYMAG2"),
      IBSPTZ(BazaDanych, Transaction, "SP_IMPORTUJTOWARYZDJECIA"),
      IBSPAT(BazaDanych, Transaction, "SP_ARCHIWUM_TOWAR"),
      IBSPKH(BazaDanych, Transaction, "SP_IMPORTUJKONTRAHENTA"),
      IBSPAK(BazaDanych, Transaction, "SP_ARCHIWUM_KONTRAHENT"),
      IBSPFH(BazaDanych, Transaction, "SP_IMPORTUJFAKHEAD"),
      IBSPFD(BazaDanych, Transaction, "SP_IMPORTUJFAKDETAIL"),
      IBSPFW(BazaDanych, Transaction, "SP_IMPORTUJFAKWPLATY"),
      IBSPMH(BazaDanych, Transaction, "SP_IMPORTUJMAGHEAD"),
      IBSPMD(BazaDanych, Transaction, "SP_IMPORTUJMAGDETAIL"),
      IBSPUMH(BazaDanych, Transaction, "USUNMAGAZYNOWY"),
      location_(std::move(location)),
      messageBox_(messageBox ? std::move(messageBox) : MessageBoxFn(platform::messageBox)) {}

TDMIW::~TDMIW() { Rozlacz(); }

void TDMIW::Utworz() {
  BazaDanych.params() = ConnectParams{};
  BazaDanych.params().dialect = 1;
  passDM_.SzukajHasla(location_.DBHOST, location_.DBPATH + location_.DBFILE);
  BazaDanych.params().user = "sysdba";
  BazaDanych.params().password = passDM_.HasloWlasciciela;
  BazaDanych.params().charset = "WIN1250";
  Transaction.setOptions(TransactionOptions::importWait());
  try {
    Polacz();
  } catch (const std::exception& e) {
    // Starting a local database service by name is not possible here; the report stays.
    messageBox_(utf8ToCp1250("Problem z połączeniem do bazy danych"),
                utf8ToCp1250("Wystąpił problem z połączeniem z bazą danych!\n\nKomunikat błędu:\n\"") + trim(e.what()) +
                    utf8ToCp1250("\"\n\nŚcieżka połączenia:\n\"") + BazaDanych.params().database + "\"");
    PolaczonoZBaza = false;
    throw;
  }
}

void TDMIW::Polacz() {
  BazaDanych.params().database = location_.nazwaBazy();
  BazaDanych.connect();
  // The connection test; when it fails the connection stays open and the flag stays false.
  QueryR.close();
  StartTransakcji(TransactionR);
  QueryR.setSql("select 1 from operator");
  try {
    QueryR.open();
    QueryR.close();
    CommitTransakcji(TransactionR);
  } catch (...) {
    RollbackTransakcji(TransactionR);
    throw;
  }
  PolaczonoZBaza = true;
}

void TDMIW::Rozlacz() {
  BazaDanych.disconnect();
  PolaczonoZBaza = false;
}

bool TDMIW::Odpowiada() { return BazaDanych.answers(); }

bool TDMIW::ZalozBlokade(int typObiektu, int idObiektu, int idSesji, bool wlasnaTransakcja, int& idBlokady) {
  try {
    if (wlasnaTransakcja) StartTransakcji(T_BLOKADY, "DataModule.ZalozBlokade");
    SP_ZALOZBLOKADE.prepare();
    SP_ZALOZBLOKADE.input("ATYPOBIEKTU").setInt(typObiektu);
    SP_ZALOZBLOKADE.input("AIDOBIEKTU").setInt(idObiektu);
    SP_ZALOZBLOKADE.input("AIDSESJI").setInt(idSesji);
    SP_ZALOZBLOKADE.execute();
    idBlokady = SP_ZALOZBLOKADE.output("OIDBLOKADY").asInt();
    if (wlasnaTransakcja) CommitTransakcji(T_BLOKADY, "DataModule.ZalozBlokade");
    return idBlokady > 0;
  } catch (const std::exception& e) {
    if (wlasnaTransakcja) {
      try {
        RollbackTransakcji(T_BLOKADY, "DataModule.ZalozBlokade");
      } catch (const std::exception&) {
      }
    }
    if (platform::fileExists(platform::programDir() + "debug.txt")) messageBox_("ZalozBlokade", e.what());
    return false;
  }
}

void TDMIW::UsunBlokade(int idBlokady, bool wlasnaTransakcja) {
  if (!PolaczonoZBaza || idBlokady <= 0 || !Odpowiada()) return;
  try {
    if (wlasnaTransakcja) StartTransakcji(T_BLOKADY, "DataModule.UsunBlokade");
    Q_USUNBLOKADE.param("ID").setInt(idBlokady);
    Q_USUNBLOKADE.execute();
    if (wlasnaTransakcja) CommitTransakcji(T_BLOKADY, "DataModule.UsunBlokade");
  } catch (const std::exception&) {
    if (wlasnaTransakcja) {
      try {
        RollbackTransakcji(T_BLOKADY, "DataModule.UsunBlokade");
      } catch (const std::exception&) {
      }
    }
  }
}

int TDMIW::GetIRes(const std::string& select, int domyslna) {
  QueryR.close();
  StartTransakcji(TransactionR, "DataModule.GetIRes");
  try {
    QueryR.setSql(select);
    QueryR.open();
    int wynik = QueryR.rowCount() > 0 ? QueryR.fieldAt(0).asInt() : domyslna;
    QueryR.close();
    CommitTransakcji(TransactionR, "DataModule.GetIRes");
    return wynik;
  } catch (...) {
    RollbackTransakcji(TransactionR, "DataModule.GetIRes");
    throw;
  }
}

int TDMIW::SzukajOperatora(const std::string& imieNazwisko, const std::string& login) {
  try {
    StartTransakcji(Transaction, "DataModule.SzukajOperatora");
    ibsp_SzukajOperatora.prepare();
    ibsp_SzukajOperatora.input("AIMIENAZWISKO").setText(cut(imieNazwisko, 121));
    ibsp_SzukajOperatora.input("AEXXLOGIN").setText(cut(login, 30));
    ibsp_SzukajOperatora.input("AIDODDZIALU").setInt(1);
    ibsp_SzukajOperatora.execute();
    int id = ibsp_SzukajOperatora.output("OID").asInt();
    CommitTransakcji(Transaction, "DataModule.SzukajOperatora");
    return id;
  } catch (const std::exception&) {
    try {
      RollbackTransakcji(Transaction, "DataModule.SzukajOperatora");
    } catch (const std::exception&) {
    }
    return -1;
  }
}

void TDMIW::DodajWiadomosc(int AIDOPERATORA, int AIDTYPU, int AIDADRESATA, int AIDGRUPY, int APRIORYTET,
                           DateTime ADATAAKTYWACJI, int AIDOBIEKTU, const std::string& ATEMAT,
                           const std::string& ATRESC, int AIDTABELI, int AIDRODZAJU) {
  StoredProc& sp = IBSP_DODAJWIADOMOSC;
  sp.prepare();
  sp.clearInputs();
  sp.input("AIDOPERATORA").setInt(AIDOPERATORA);
  sp.input("AIDTYPU").setInt(AIDTYPU);
  sp.input("AIDADRESATA").setInt(AIDADRESATA);
  sp.input("AIDGRUPY").setInt(AIDGRUPY);
  sp.input("APRIORYTET").setInt(APRIORYTET);
  sp.input("ADATAAKTYWACJI").setDateTime(ADATAAKTYWACJI);
  sp.input("AIDOBIEKTU").setInt(AIDOBIEKTU);
  sp.input("ATEMAT").setText(ATEMAT);
  sp.input("ATRESC").setText(ATRESC);
  sp.input("AIDTABELI").setInt(AIDTABELI);
  sp.input("AIDRODZAJU").setInt(AIDRODZAJU);
  sp.execute();
}

}  // namespace kerv::db
