#pragma once
// Numbers of the messages the worker sends or posts to the host's window, and
// the phase codes carried by KOMUNIKAT_ETAP. Shared by the worker and the host
// program, so both sides agree on them.

#include <cstddef>
#include <cstdint>

namespace kerv::engine {

/// First message number free for programs' own messages.
inline constexpr std::uint32_t kWmUser = 1024;

// Worker -> host. "send" waits for the host; "post" does not.
inline constexpr std::uint32_t KOMUNIKAT_LOG = kWmUser + 10;          ///< send; atom with a run-log line, its length
inline constexpr std::uint32_t KOMUNIKAT_ODRZUT = kWmUser + 11;       ///< send; atom with a rejection text, its length
inline constexpr std::uint32_t KOMUNIKAT_KONIEC = kWmUser + 101;      ///< send; 0 completed, 1 stopped
inline constexpr std::uint32_t KOMUNIKAT_POSTEP = kWmUser + 102;      ///< WParam 1 (send): total; 2 (post): position
inline constexpr std::uint32_t KOMUNIKAT_ETAP = kWmUser + 103;        ///< post; phase code, 0 = run over
inline constexpr std::uint32_t KOMUNIKAT_INNY_IMPORT = kWmUser + 104; ///< post; START could not claim the configuration
inline constexpr std::uint32_t KOMUNIKAT_BLAD = kWmUser + 106;        ///< send; atom with an error text, its length

// WParam of KOMUNIKAT_POSTEP.
inline constexpr std::int64_t POSTEP_SUMA = 1;
inline constexpr std::int64_t POSTEP_POZYCJA = 2;

// Phase codes of KOMUNIKAT_ETAP.
inline constexpr std::int64_t ETAP_KONIEC = 0;              ///< the run is over
inline constexpr std::int64_t ETAP_TOWARY = 502;            ///< warehouses, removed goods, goods, pictures and descriptions
inline constexpr std::int64_t ETAP_KONTRAHENCI = 503;       ///< contractors and removed contractors
inline constexpr std::int64_t ETAP_KONTAKTY = 504;          ///< contact persons
inline constexpr std::int64_t ETAP_FAKTURY = 516;           ///< trade documents and their items
inline constexpr std::int64_t ETAP_WPLATY = 517;            ///< payments
inline constexpr std::int64_t ETAP_USUNIETE_FAKTURY = 530;  ///< removed and changed invoices
inline constexpr std::int64_t ETAP_DOKUMENTY_WM = 532;      ///< warehouse documents: removed ones and headers
inline constexpr std::int64_t ETAP_POZYCJE_WM = 533;        ///< warehouse document items
inline constexpr std::int64_t ETAP_PRACOWNICY = 534;        ///< employees and operators
inline constexpr std::int64_t ETAP_STANY = 537;             ///< stock levels

/// Longest text a worker-created atom carries (the START error report uses 250).
inline constexpr std::size_t kMaxTekstKomunikatu = 255;

}  // namespace kerv::engine
