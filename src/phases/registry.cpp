#include "phases/registry.h"

#include "phases/goods/goods.h"
#include "phases/goods/goods_archive.h"
#include "phases/goods/pictures.h"
#include "phases/goods/stock.h"
#include "phases/master/contacts.h"
#include "phases/master/contractors.h"
#include "phases/master/contractors_archive.h"
#include "phases/master/employees.h"
#include "phases/master/warehouses.h"
#include "phases/trade/invoice_headers.h"
#include "phases/trade/invoice_items.h"
#include "phases/trade/payments.h"
#include "phases/trade/removed_invoices.h"
#include "phases/warehouse/document_headers.h"
#include "phases/warehouse/document_items.h"
#include "phases/warehouse/removed_documents.h"

namespace kerv::phases {

void ZarejestrujFazy(engine::TRejestrFaz& rejestr) {
  using F = engine::TFazaImportu;
  rejestr.Ustaw(F::Magazyny, [](engine::TKontekstImportu& k) { ImportujMagazyny(k); });
  rejestr.Ustaw(F::Towary, [](engine::TKontekstImportu& k) { ImportujTowary(k, -1); });
  rejestr.Ustaw(F::Stany, [](engine::TKontekstImportu& k) { ImportujStanyMagazynowe(k, -1); });
  rejestr.Ustaw(F::Kontrahenci, [](engine::TKontekstImportu& k) { ImportujKontrahentow(k, -1); });
  rejestr.Ustaw(F::ZdjeciaIOpisy, ImportujZdjeciaIOpisy);
  rejestr.Ustaw(F::UsunieciKontrahenci, OznaczArchiwalnychKontrahentow);
  rejestr.Ustaw(F::UsunieteTowary, OznaczArchiwalneTowary);
  rejestr.Ustaw(F::Pracownicy, [](engine::TKontekstImportu& k) { KojarzPracownikow(k); });
  rejestr.Ustaw(F::Kontakty, [](engine::TKontekstImportu& k) { ImportujKontakty(k); });
  rejestr.Ustaw(F::NaglowkiFaktur, [](engine::TKontekstImportu& k) { ImportujNaglowkiFaktur(k); });
  rejestr.Ustaw(F::PozycjeFaktur, [](engine::TKontekstImportu& k) { ImportujPozycjeFaktur(k); });
  rejestr.Ustaw(F::WplatyFaktur, ImportujWplatyFaktur);
  rejestr.Ustaw(F::FakturyUsunietychKontrahentow,
                [](engine::TKontekstImportu& k) { UsunFakturyUsunietychKontrahentow(k); });
  rejestr.Ustaw(F::FakturySkasowane, UsunFakturySkasowane);
  rejestr.Ustaw(F::UsunieteDokumentyWM, [](engine::TKontekstImportu& k) { UsunUsunieteNaglowki(k); });
  rejestr.Ustaw(F::NaglowkiDokumentowWM, [](engine::TKontekstImportu& k) { ImportujNaglowkiWM(k); });
  rejestr.Ustaw(F::PozycjeDokumentowWM, [](engine::TKontekstImportu& k) { ImportujPozycjeWM(k); });

  // The queries of the full imports read ahead while the phases before them
  // run, each set from what the phase named after it leaves.
  rejestr.UstawZapytanie(
      F::Towary,
      [](engine::TKontekstImportu& k, db::Query& q) {
        q.setSql(TekstZapytaniaTowarow(k.Opcje, ListaIdMagazynow(k), false));
      },
      F::Magazyny);
  rejestr.UstawZapytanie(
      F::Stany,
      [](engine::TKontekstImportu& k, db::Query& q) { q.setSql(TekstZapytaniaStanow(ListaIdMagazynow(k), false)); },
      F::Magazyny);
  rejestr.UstawZapytanie(F::Kontrahenci,
                         [](engine::TKontekstImportu&, db::Query& q) { q.setSql(ZapytanieKontrahentow(false)); });
  rejestr.UstawZapytanie(F::Kontakty, [](engine::TKontekstImportu&, db::Query& q) { q.setSql(ZapytanieKontaktow()); });
  // The headers read their own pages ahead; what is read ahead for them is the
  // settlement sums they read first, which depend on whether the default
  // contractor is there: set once the contractors are imported. Should a phase
  // in between change that (archive the default contractor), the phase's query
  // is another and the phase reads it itself.
  rejestr.UstawZapytanie(F::NaglowkiFaktur, UstawZapytanieSumWplat, F::Kontrahenci);
  rejestr.UstawZapytanie(F::WplatyFaktur, UstawZapytanieWplat, F::NaglowkiFaktur);
}

}  // namespace kerv::phases
