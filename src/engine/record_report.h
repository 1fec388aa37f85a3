#pragma once
// The record channel of a run: one line per record the run left out or
// removed from the CRM, for a host that handed the worker a descriptor for it
// (see record_format.h for the lines). Without one nothing is written, and
// nothing the phases report through the run log or the host messages changes
// either way. Used by the import thread only.

#include "engine/record_format.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kerv::engine {

/// One record as a phase reports it, built by naming what is known of it:
///   TRekord::Odrzucony("no-contractor").Zrodlo("R3_ACCOUNT_DOCUMENTS", id).Nazwa(numer).Tekst(tekst)
/// Texts are CP1250.
struct TRekord {
  static TRekord Odrzucony(std::string powod) { return nowy(TLosRekordu::Odrzucony, std::move(powod)); }
  static TRekord Pominiety(std::string powod) { return nowy(TLosRekordu::Pominiety, std::move(powod)); }
  static TRekord Zarchiwizowany(std::string powod) { return nowy(TLosRekordu::Zarchiwizowany, std::move(powod)); }
  static TRekord Usuniety(std::string powod) { return nowy(TLosRekordu::Usuniety, std::move(powod)); }

  /// What the configuration chose, or the rejection it follows from (record_format.h); empty: the data.
  TRekord&& Przyczyna(std::string p) && { przyczyna = std::move(p); return std::move(*this); }
  TRekord&& Zrodlo(std::string t, std::string id) && {
    tabela = std::move(t);
    idZrodla = std::move(id);
    return std::move(*this);
  }
  /// The CRM id; one that is not above 0 means none.
  TRekord&& Crm(std::int64_t id) && { idCrm = id > 0 ? std::to_string(id) : std::string(); return std::move(*this); }
  TRekord&& Nazwa(std::string n) && { nazwa = std::move(n); return std::move(*this); }
  TRekord&& Tekst(std::string t) && { tekst = std::move(t); return std::move(*this); }
  /// The phase's counter line does not count it.
  TRekord&& NieLiczony() && { liczony = false; return std::move(*this); }

  TLosRekordu los = TLosRekordu::Odrzucony;
  std::string powod;      ///< reason code, a fixed identifier ("no-contractor")
  std::string przyczyna;  ///< empty: the data; otherwise the configuration's choice or the rejection it follows from
  std::string tabela;     ///< source table
  std::string idZrodla;   ///< id in the source table
  std::string idCrm;      ///< CRM id; empty when there is none
  std::string nazwa;      ///< name or document number
  std::string tekst;      ///< the worker's text about it
  bool liczony = true;    ///< the phase's counter line counts it
  std::string faza;       ///< set by the report: the phase that was running

 private:
  static TRekord nowy(TLosRekordu l, std::string p) {
    TRekord r;
    r.los = l;
    r.powod = std::move(p);
    return r;
  }
};

class TRaportRekordow {
 public:
  /// The descriptor the lines go to (not owned); -1 switches the channel off.
  void UstawKanal(int fd) { fd_ = fd; }
  bool Wlaczony() const { return fd_ >= 0; }

  /// The key of the phase now running (KluczFazy); records carry it.
  void UstawFaze(std::string klucz) { faza_ = std::move(klucz); }

  /// A rejected or skipped record: written at once. Within an on-demand import
  /// (TNaZadanie) it is not in the running phase's counts.
  void Zglos(TRekord r);
  /// An archived or deleted record: written once the CRM write transaction that
  /// carries the change commits, forgotten when it rolls back.
  void ZglosPoZatwierdzeniu(TRekord r);
  /// The CRM write transaction committed / rolled back.
  void Zatwierdzono();
  void Wycofano() { oczekujace_.clear(); }

  /// The reason a record of `tabela` with `idZrodla` was rejected or skipped in this
  /// run (while the channel is on); empty when it was not.
  std::string Odrzucony(const std::string& tabela, const std::string& idZrodla) const;

  /// Marks the records reported while it lives as those of an import on demand.
  class TNaZadanie {
   public:
    explicit TNaZadanie(TRaportRekordow& r) : r_(r), bylo_(r.naZadanie_) { r.naZadanie_ = true; }
    ~TNaZadanie() { r_.naZadanie_ = bylo_; }
    TNaZadanie(const TNaZadanie&) = delete;
    TNaZadanie& operator=(const TNaZadanie&) = delete;

   private:
    TRaportRekordow& r_;
    bool bylo_;
  };

 private:
  void zapisz(const TRekord& r);

  int fd_ = -1;
  std::string faza_;
  bool naZadanie_ = false;
  std::vector<TRekord> oczekujace_;
  std::unordered_map<std::string, std::string> odrzucone_;  ///< "table:id" -> reason
};

}  // namespace kerv::engine
