#include "db/source_module.h"

#include "db/crm_module.h"
#include "db/error.h"
#include "db/settings.h"
#include "platform/cp1250.h"
#include "platform/message_box.h"

namespace kerv::db {

TDMImport::TDMImport(TDMIW& crm, bool showMessageBox, MessageBoxFn messageBox)
    : KervSQLT(dbKervSQL),
      KonfigKervSQLT(dbKonfigKervSQL),
      ibqKONFIMPORT(crm.BazaDanych, crm.Transaction, "select * from KONFIMPORT WHERE IDKONFIMPORT = :aIDKONFIMPORT"),
      ibqPytanieT(crm.BazaDanych, TransactionOptions::clientDefault()),
      ibqPytanie(crm.BazaDanych, ibqPytanieT),
      quPytanie(dbKervSQL, KervSQLT),
      showMessageBox_(showMessageBox),
      messageBox_(messageBox ? std::move(messageBox) : MessageBoxFn(platform::messageBox)) {}

void TDMImport::ustawPolaczenie(Attachment& att, const TOpcjeGImp& opcje) {
  const WorkerSettings& s = WorkerSettings::current();
  ConnectParams& p = att.params();
  p.dialect = 3;
  p.charset = "WIN1250";
  p.user = trim(opcje.LOGIN).empty() ? s.sourceUser : opcje.LOGIN;
  p.password = trim(opcje.HASLO).empty() ? s.sourcePassword : opcje.HASLO;
  // The source is read once, row after row: a small page cache serves it as
  // well as a large one and keeps the worker's memory from growing with it.
  p.pageBuffers = kStronPamieciZrodla;
}

bool TDMImport::PolaczZrodlo(const TOpcjeGImp& opcje) {
  try {
    dbKervSQL.disconnect();
    dbKervSQL.params().database = opcje.SERWER;
    ustawPolaczenie(dbKervSQL, opcje);
    dbKervSQL.connect();
    if (opcje.MaBazeKonfig) {
      dbKonfigKervSQL.disconnect();
      dbKonfigKervSQL.params().database = opcje.SCIEZKA;
      ustawPolaczenie(dbKonfigKervSQL, opcje);
      dbKonfigKervSQL.connect();
    }
    return true;
  } catch (const std::exception&) {
    if (showMessageBox_)
      messageBox_(utf8ToCp1250("Błąd!"),
                  utf8ToCp1250("Nie mogę nawiązać połączenia z bazą danych:") + dbKervSQL.params().database);
    throw;
  }
}

}  // namespace kerv::db
