#pragma once
// The worker's one connection to the CRM database, logged in as the database
// owner, and the owner of every CRM-side statement and procedure the worker uses.

#include "db/attachment.h"
#include "db/query.h"
#include "db/settings.h"
#include "db/stored_proc.h"
#include "db/transaction.h"

#include <atomic>
#include <functional>
#include <string>

namespace kerv::db {

/// Where the CRM database is: the three pieces from the command line, joined
/// with nothing between them ("server:" + "/folder/" + "file.fdb").
struct CrmLocation {
  std::string DBHOST, DBPATH, DBFILE;
  std::string nazwaBazy() const { return DBHOST + DBPATH + DBFILE; }
};

/// True after a connect whose test query succeeded; false after a disconnect or a failed connect.
extern std::atomic<bool> PolaczonoZBaza;

/// True when another transaction holds the configuration's KONFIMPORT row (has
/// changed it and not committed yet), asked without waiting: a dry run of the
/// configuration holds it from its START to its end. Other errors are thrown.
bool KonfiguracjaZajeta(Attachment& crm, int idKonfImport);

/// True when another transaction holds the KONFIMPORT row of a configuration of data
/// version `wersja` (WERSJAZRODLA), asked without waiting. Other errors are thrown.
bool KonfiguracjeWersjiZajete(Attachment& crm, int wersja);

/// Locks the KONFIMPORT rows of every configuration of data version `wersja` in `t`
/// (SELECT ... WITH LOCK: no trigger fires, nothing changes); they stay locked until
/// `t`'s transaction ends. A dry run holds them so: the configurations that share its
/// pairings are in use for anyone else until it ends, however it ends.
void ZablokujKonfiguracjeWersji(Attachment& crm, Transaction& t, int wersja);

/// True when the lock row is committed, as another transaction of the CRM sees it.
bool BlokadaZatwierdzona(Attachment& crm, int idBlokady);

/// Reads the owner's password from the CRM database through a short connection of its own.
class TPassDM {
 public:
  /// The lookup login and the fallback password; the process settings unless changed.
  WorkerSettings ustawienia = WorkerSettings::current();
  /// True when the lookup ran; the password is then in HasloWlasciciela.
  bool SzukajHasla(const std::string& host, const std::string& path);
  std::string HasloWlasciciela;
  std::string OstatniBlad;
};

class TDMIW {
 public:
  /// How the module shows a message box; the default writes a line on standard error.
  using MessageBoxFn = std::function<void(const std::string& caption, const std::string& text)>;

  explicit TDMIW(CrmLocation location, MessageBoxFn messageBox = {});
  ~TDMIW();
  TDMIW(const TDMIW&) = delete;
  TDMIW& operator=(const TDMIW&) = delete;

  /// Looks up the owner password and connects as the owner. A failure is shown
  /// in a message box and then thrown.
  void Utworz();
  /// Connects (rebuilding the database name first) and runs the connection test.
  void Polacz();
  void Rozlacz();
  /// Connected and the server still answers.
  bool Odpowiada();

  bool ZalozBlokade(int typObiektu, int idObiektu, int idSesji, bool wlasnaTransakcja, int& idBlokady);
  void UsunBlokade(int idBlokady, bool wlasnaTransakcja);
  int GetIRes(const std::string& select, int domyslna);
  int SzukajOperatora(const std::string& imieNazwisko, const std::string& login);
  void DodajWiadomosc(int AIDOPERATORA, int AIDTYPU, int AIDADRESATA, int AIDGRUPY, int APRIORYTET,
                      DateTime ADATAAKTYWACJI, int AIDOBIEKTU, const std::string& ATEMAT, const std::string& ATRESC,
                      int AIDTABELI, int AIDRODZAJU);

  const CrmLocation& lokalizacja() const { return location_; }
  TPassDM& PassDM() { return passDM_; }

  Attachment BazaDanych;
  db::Transaction Transaction;
  db::Transaction TransactionR;
  db::Transaction T_BLOKADY;

  db::Query QueryR;
  db::Query QueryW;
  db::Query Query;
  StoredProc IBSP;
  db::Query IBSP_BeforeAfter;
  db::Query UpdateSlownik;
  StoredProc SP_ZALOZBLOKADE;
  db::Query Q_USUNBLOKADE;
  StoredProc ibsp_SzukajOperatora;
  StoredProc IBSP_DODAJWIADOMOSC;
  StoredProc IBSPSL;
  StoredProc IBSPTW;
  StoredProc IBSPSM2;
  StoredProc IBSPTZ;
  StoredProc IBSPAT;
  StoredProc IBSPKH;
  StoredProc IBSPAK;
  StoredProc IBSPFH;
  StoredProc IBSPFD;
  StoredProc IBSPFW;
  StoredProc IBSPMH;
  StoredProc IBSPMD;
  StoredProc IBSPUMH;

 private:
  CrmLocation location_;
  MessageBoxFn messageBox_;
  TPassDM passDM_;
};

}  // namespace kerv::db
