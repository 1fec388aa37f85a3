#include "phases/goods/pictures.h"

#include "db/options.h"
#include "phases/goods_fixture.h"

#include <gtest/gtest.h>

#include <optional>

namespace kerv::phases::testy {
namespace {

class Zdjecia : public FazaTowarow {
 protected:
  Zdjecia() { db::WczytajInfoBlob(opcje, "\"C_OPIS_FONT=Tahoma,10,3,255\""); }

  /// A picture of the good (NULL bytes: a picture row without its image).
  void rysunek(std::int32_t idTowaru, const std::optional<std::string>& bajty) {
    blob("GM_RYSUNKI", "OBRAZ", "RYSUNEK", idTowaru, bajty);
  }
  /// A description of the good (NULL: a description row without text).
  void opis(std::int32_t idTowaru, const std::optional<std::string>& tekst) {
    blob("GM_BLOB", "TEKST", "UWAGI", idTowaru, tekst);
  }

  /// The CRM's stored picture and description of a source good (NULL reads as "<null>").
  std::pair<std::string, std::string> wCrm(std::int32_t idTowaru) {
    db::Transaction t(crm->BazaDanych);
    db::Query q(crm->BazaDanych, t,
                "SELECT Z.ZDJECIE, Z.OPISRTF FROM TOWARZDJECIA Z JOIN IMPEKSP I ON I.IDLICZ = Z.IDTOWAR "
                "AND I.IDTABELI = 42 WHERE I.IDOUT = '" + std::to_string(idTowaru) + "'");
    q.open();
    if (q.eof()) return {"<no row>", "<no row>"};
    auto pole = [&](std::size_t i) { return q.fieldAt(i).isNull() ? std::string("<null>") : q.fieldAt(i).asBlob(); };
    return {pole(0), pole(1)};
  }

  std::string rtf(std::string_view tekst) const {
    return platform::RtfWriter(CzcionkaRtf(*opcje.CzcionkaOpisu)).document(tekst);
  }

  /// The phase's two counter lines.
  static std::vector<std::string> liczniki(int nowe, int stare, int zaktualizowane, int bledne) {
    const std::string l = "Nowych: " + std::to_string(nowe) + ", starych (bez zmian): " + std::to_string(stare) +
                          ", zaktualizowanych: " + std::to_string(zaktualizowane) + cp(", błędnych: ") +
                          std::to_string(bledne);
    return {"    " + l, l};
  }
  std::vector<std::string> licznikiZLogu() {
    std::vector<std::string> out = linie("    Nowych: ");
    for (const auto& l : linie("Nowych: ")) out.push_back(l);
    return out;
  }

 private:
  void blob(const std::string& tabela, const std::string& kolumna, const std::string& odnosnik, std::int32_t id,
            const std::optional<std::string>& zawartosc) {
    db::Transaction t(zrodlo->dbKervSQL);
    db::Query q(zrodlo->dbKervSQL, t, "INSERT INTO " + tabela + " (ID, " + kolumna + ") VALUES (:ID, :B)");
    q.param("ID").setInt(1000 + id);
    if (zawartosc)
      q.param("B").setBlob(*zawartosc);
    else
      q.param("B").setNull();
    q.execute();
    db::Query u(zrodlo->dbKervSQL, t, "UPDATE GM_TOWARY SET " + odnosnik + " = :B WHERE ID = :ID");
    u.param("B").setInt(1000 + id);
    u.param("ID").setInt(id);
    u.execute();
    t.commit();
  }
};

std::string wszystkieBajty() {
  std::string b;
  for (int i = 0; i < 256; ++i) b += static_cast<char>(i);
  return b + std::string("\x89PNG\r\n\x1a\n\0\0", 10);
}

TEST(MaskaAktualizacjiZdjec, Bit16BringsBits7And8AndTheOptionsOffClearThem) {
  struct Przypadek {
    std::int32_t maska;
    bool zdjecia, opisy;
    std::int32_t wynik;
  };
  constexpr std::int32_t b7 = 1 << 7, b8 = 1 << 8, b16 = 1 << 16, inne = 1 | (1 << 12);
  const Przypadek przypadki[] = {
      {b16, true, true, b16 | b7 | b8},          {b16, true, false, b16 | b7},
      {b16, false, true, b16 | b8},              {b16 | inne, true, true, b16 | b7 | b8 | inne},
      {0, true, true, 0},                        {b7 | b8, true, true, b7 | b8},
      {b7 | b8 | inne, false, true, b8 | inne},  {b7 | b8, true, false, b7},
  };
  for (const auto& p : przypadki)
    EXPECT_EQ(MaskaAktualizacjiZdjec(p.maska, p.zdjecia, p.opisy), p.wynik)
        << p.maska << " " << p.zdjecia << " " << p.opisy;
}

TEST_F(Zdjecia, PicturesByteForByteAndDescriptionsInTheConfiguredFontThenUnchanged) {
  opcje.ImportZdjec = opcje.ImportOpisow = true;
  const std::string tekst = cp("Wiertarka udarowa {500 W}\r\nKolor: żółty, 2\\3 kompletu");
  towar(1, "A1", "Wiertarka");
  rysunek(1, wszystkieBajty());
  opis(1, tekst);
  towar(2, "A2", "Szlifierka");
  opis(2, cp("Łagodny start"));
  towar(3, "A3", "Taczka");  // neither
  towar(4, "A4", "Grabie");
  rysunek(4, std::nullopt);  // a picture row without its image
  opis(4, std::nullopt);     // a description row without text

  ImportujZdjeciaIOpisy(kontekst());
  EXPECT_TRUE(bledy().empty());
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM TOWAR"), 4) << "the goods came through the single-good import";
  EXPECT_EQ(wCrm(1), std::make_pair(wszystkieBajty(), rtf(tekst)));
  EXPECT_EQ(wCrm(2), std::make_pair(std::string("<null>"), rtf(cp("Łagodny start"))));
  EXPECT_EQ(wCrm(3), std::make_pair(std::string("<null>"), rtf("")));
  EXPECT_EQ(wCrm(4), std::make_pair(std::string("<null>"), rtf("")));
  EXPECT_NE(rtf("").find("Tahoma;}"), std::string::npos);
  EXPECT_NE(rtf("").find("\\red255\\green0\\blue0"), std::string::npos);
  // Each good is imported just before its picture and description.
  EXPECT_EQ(linie("DOD: "), (std::vector<std::string>{"DOD: Wiertarka A1", "DOD: A1", "DOD: Szlifierka A2", "DOD: A2",
                                                      "DOD: Taczka A3", "DOD: A3", "DOD: Grabie A4", "DOD: A4"}));
  EXPECT_EQ(linie(cp("Rozpoczynam")), std::vector<std::string>{cp("Rozpoczynam import zdjęć i opisów do towarów...")});
  EXPECT_EQ(licznikiZLogu(), liczniki(4, 0, 0, 0));
  EXPECT_EQ(kontekst().Log.Linie().back(), "");
  EXPECT_FALSE(crm->Transaction.active());

  nowyPrzebieg();
  ImportujZdjeciaIOpisy(kontekst());
  EXPECT_EQ(linie("STA: "), (std::vector<std::string>{"STA: Wiertarka A1", "STA: A1", "STA: Szlifierka A2", "STA: A2",
                                                      "STA: Taczka A3", "STA: A3", "STA: Grabie A4", "STA: A4"}));
  EXPECT_EQ(licznikiZLogu(), liczniki(0, 4, 0, 0));
}

TEST_F(Zdjecia, OnlyPicturesCountAGoodWithoutOneAsFaultyAndKeepStoredPicturesUnlessAllFieldsAreUpdated) {
  opcje.ImportZdjec = true;
  towar(1, "A1", "Wiertarka");
  rysunek(1, std::string("\x89PNG-1", 6));
  opis(1, "opis");  // not sent
  towar(2, "A2", "Szlifierka");

  ImportujZdjeciaIOpisy(kontekst());
  EXPECT_EQ(wCrm(1), std::make_pair(std::string("\x89PNG-1", 6), std::string("<null>")));
  EXPECT_EQ(wCrm(2).first, "<no row>");
  EXPECT_EQ(linie(cp("Rozpoczynam")), std::vector<std::string>{cp("Rozpoczynam import zdjęć towarów...")});
  EXPECT_EQ(licznikiZLogu(), liczniki(1, 0, 0, 1));
  EXPECT_EQ(linie(cp("Błąd: ")), std::vector<std::string>{cp("Błąd: ")});
  EXPECT_EQ(linie("ODRZUT: "), std::vector<std::string>{"ODRZUT: "});
  EXPECT_EQ(odrzuty(), std::vector<std::string>{" "}) << "an empty rejection reaches the host as one blank";

  // A changed picture: without bit 16 the stored one stays, with it the new one replaces it.
  zrodloSql("UPDATE GM_RYSUNKI SET OBRAZ = 'PNG-2' WHERE ID = 1001");
  for (const std::int32_t maska : {0, 1 << 16}) {
    SCOPED_TRACE(maska);
    opcje.OPCJEAKTUALIZACJI = maska;
    nowyPrzebieg();
    ImportujZdjeciaIOpisy(kontekst());
    EXPECT_EQ(wCrm(1).first, maska ? "PNG-2" : std::string("\x89PNG-1", 6));
    EXPECT_EQ(licznikiZLogu(), maska ? liczniki(0, 0, 1, 1) : liczniki(0, 1, 0, 1));
    // The phases after this one send the adjusted mask.
    EXPECT_EQ(kontekst().Opcje.OPCJEAKTUALIZACJI, maska ? (1 << 16) | (1 << 7) : 0);
  }
}

TEST_F(Zdjecia, OnlyDescriptionsSendAnEmptyDocumentForAGoodWithoutTextAndNoPicture) {
  opcje.ImportOpisow = true;
  towar(1, "A1", "Wiertarka");
  rysunek(1, std::string("PNG"));
  ImportujZdjeciaIOpisy(kontekst());
  EXPECT_EQ(wCrm(1), std::make_pair(std::string("<null>"), rtf("")));
  EXPECT_EQ(linie(cp("Rozpoczynam")), std::vector<std::string>{cp("Rozpoczynam import opisów do towarów...")});
  EXPECT_EQ(licznikiZLogu(), liczniki(1, 0, 0, 0));
}

TEST_F(Zdjecia, GoodsTheCrmDoesNotHaveAreSkippedOrReportedWithoutCounting) {
  opcje.ImportOpisow = true;
  towar(1, "A1", "Wiertarka");
  towar(2, "a1", "Refused: the same catalogue index as good 1");
  towar(3, "A3", "Paired in this run with a CRM good that does not exist");
  kontekst().Cache.Dodaj(0, 3, 999999);
  ImportujZdjeciaIOpisy(kontekst());
  EXPECT_EQ(linie("DOD: "), (std::vector<std::string>{"DOD: Wiertarka A1", "DOD: A1"}));
  EXPECT_EQ(linie("Brak towaru: "), std::vector<std::string>{"Brak towaru: A3"});
  EXPECT_EQ(licznikiZLogu(), liczniki(1, 0, 0, 0));
  EXPECT_TRUE(bledy().empty());
}

TEST_F(Zdjecia, ARowErrorRollsBackTheWholePhaseWithoutSummary) {
  opcje.ImportOpisow = true;
  for (int i = 1; i <= 3; ++i) towar(i, "A" + std::to_string(i), "Towar");
  bladPrzyWstawieniu("TOWARZDJECIA", 3);
  ImportujZdjeciaIOpisy(kontekst());
  ASSERT_EQ(bledy().size(), 1u);
  EXPECT_EQ(bledy()[0].rfind(cp("Wyjątek(1): 0\r\n"), 0), 0u) << bledy()[0];
  EXPECT_NE(bledy()[0].find("insert refused"), std::string::npos) << bledy()[0];
  EXPECT_TRUE(kontekst().Zatrzymano());
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM TOWARZDJECIA"), 0) << "one transaction for the phase";
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM TOWAR"), 0) << "the goods imported on the way go with it";
  EXPECT_EQ(kontekst().Log.Linie().back(), "DOD: Towar A3") << "the third good's own line; no summary, no empty line";
}

}  // namespace
}  // namespace kerv::phases::testy
