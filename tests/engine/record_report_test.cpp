// The record channel: one line per record left out or removed, written only
// when a host handed over a descriptor; records of an import on demand are
// not in the phase's counts and listed once; archived and deleted records wait
// for the CRM write transaction and go with its rollback.
#include "engine/record_report.h"

#include "engine/import_context.h"
#include "engine_fixture.h"
#include "support/record_channel.h"

#include <gtest/gtest.h>

namespace kerv::engine {
namespace {

using namespace wspolne;

using Kanal = test::RecordChannel;

TEST(RecordReport, OneLinePerRecordOnlyWhenAHostAskedForThem) {
  TRaportRekordow r;
  r.UstawFaze("contractors");
  r.Zglos(TRekord::Odrzucony("ambiguous").Zrodlo("R3_CONTACTS", "7"));  // no channel: nothing, no memory
  EXPECT_EQ(r.Odrzucony("R3_CONTACTS", "7"), "");

  Kanal k;
  r.UstawKanal(k.fd());
  r.Zglos(TRekord::Pominiety("not-added")
              .Przyczyna("option=NIEDODAJNOWEGO")
              .Zrodlo("R3_CONTACTS", "8")
              .Crm(0)
              .Nazwa("ABC\tDEF")
              .Tekst("Opcje\\nie\r\n")
              .NieLiczony());
  const auto linie = k.lines();
  ASSERT_EQ(linie.size(), 1u);
  EXPECT_EQ(linie[0], (std::vector<std::string>{"1", "contractors", "S", "0", "not-added", "option=NIEDODAJNOWEGO",
                                                "R3_CONTACTS", "8", "", "ABC\tDEF", "Opcje\\nie\r\n"}))
      << "every field whole, the escapes undone";
  EXPECT_EQ(r.Odrzucony("R3_CONTACTS", "8"), "not-added") << "what follows from it can say so";
}

TEST(RecordReport, AnImportOnDemandListsARecordOnceAndOutsideThePhasesCounts) {
  Kanal k;
  TRaportRekordow r;
  r.UstawKanal(k.fd());
  r.UstawFaze("invoice-headers");
  r.Zglos(TRekord::Odrzucony("same-short-name").Zrodlo("R3_CONTACTS", "5"));
  {
    TRaportRekordow::TNaZadanie naZadanie(r);
    r.Zglos(TRekord::Odrzucony("same-short-name").Zrodlo("R3_CONTACTS", "5"));  // met again: listed already
    r.Zglos(TRekord::Odrzucony("ambiguous").Zrodlo("R3_CONTACTS", "6"));
    r.Zglos(TRekord::Odrzucony("ambiguous").Zrodlo("R3_CONTACTS", "6"));
  }
  r.Zglos(TRekord::Odrzucony("no-contractor").Zrodlo("R3_ACCOUNT_DOCUMENTS", "99"));
  const auto linie = k.lines();
  ASSERT_EQ(linie.size(), 3u);
  EXPECT_EQ(linie[0][3], "1");
  EXPECT_EQ(linie[1][3], "0") << "on demand: not counted by the phase";
  EXPECT_EQ(linie[1][7], "6");
  EXPECT_EQ(linie[2][3], "1") << "counted again once the import on demand is over";
}

class RecordReportRun : public ::testing::Test, public Bazy {};

TEST_F(RecordReportRun, ArchivedAndDeletedRecordsWaitForTheCommitOfTheirTransaction) {
  Kanal kanal;
  auto h = nowyHost();
  TKontekstImportu k(*crm, *zrodlo, h.handle());
  k.Rekordy.UstawKanal(kanal.fd());
  k.Rekordy.UstawFaze("removed-goods");
  db::Transaction& t = crm->Transaction;

  db::StartTransakcji(t);
  k.Rekordy.ZglosPoZatwierdzeniu(TRekord::Zarchiwizowany("source-gone").Zrodlo("GM_TOWARY", "2001").Crm(1));
  k.Rekordy.UstawFaze("goods");  // the commit comes in a later phase
  EXPECT_TRUE(kanal.lines().empty()) << "not before the commit";
  db::CommitTransakcji(t);
  auto linie = kanal.lines();
  ASSERT_EQ(linie.size(), 1u);
  EXPECT_EQ(linie[0][1], "removed-goods") << "the phase that reported it";
  EXPECT_EQ(linie[0][2], "A");
  EXPECT_EQ(linie[0][8], "1");

  db::StartTransakcji(t);
  k.Rekordy.ZglosPoZatwierdzeniu(TRekord::Usuniety("source-gone").Zrodlo("R3_ACCOUNT_DOCUMENTS", "5").Crm(2));
  db::RollbackTransakcji(t);
  db::StartTransakcji(t);
  db::CommitTransakcji(t);
  EXPECT_TRUE(kanal.lines().empty()) << "a rolled back deletion is not listed";
}

}  // namespace
}  // namespace kerv::engine
