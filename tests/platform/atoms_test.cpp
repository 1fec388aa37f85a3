#include "platform/atoms.h"

#include "peer_process.h"
#include "platform/cp1250.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace kerv::platform {
namespace {

using test::PeerProcess;

class Atoms : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("KERV_WINDOWS_DIR", dir_.c_str(), 1); }
  void TearDown() override { ::unsetenv("KERV_WINDOWS_DIR"); }

  // One command of the helper process; what it printed.
  static std::string inPeer(const std::vector<std::string>& args) {
    PeerProcess process(args);
    std::string line = process.readLine();
    EXPECT_EQ(process.wait(), 0);
    return line;
  }

  kerv::test::TempDir tmp_;
  std::string dir_ = tmp_.file("windows");
};

TEST_F(Atoms, AddingTheSameTextInAnyCaseCountsReferences) {
  const Atom a = globalAddAtom("Kontrahent");
  EXPECT_GE(a, kFirstAtom);
  EXPECT_EQ(globalAddAtom("KONTRAHENT"), a);
  EXPECT_EQ(globalAddAtom("kontrahent"), a);
  EXPECT_EQ(globalGetAtomName(a), "Kontrahent");  // the text as first added

  // CP1250 letters compare without case too.
  const Atom city = globalAddAtom(utf8ToCp1250("ŁÓDŹ ŻÓŁW"));
  EXPECT_NE(city, a);
  EXPECT_EQ(globalAddAtom(utf8ToCp1250("łódź żółw")), city);

  EXPECT_TRUE(globalDeleteAtom(a));
  EXPECT_TRUE(globalDeleteAtom(a));
  EXPECT_EQ(globalGetAtomName(a), "Kontrahent");  // one reference left
  EXPECT_TRUE(globalDeleteAtom(a));
  EXPECT_EQ(globalGetAtomName(a), std::nullopt);
  EXPECT_FALSE(globalDeleteAtom(a));
  EXPECT_EQ(globalGetAtomName(city), utf8ToCp1250("ŁÓDŹ ŻÓŁW"));
}

TEST_F(Atoms, TextsLongerThan255BytesAndEmptyTextsAreRefused) {
  const std::string longest(kMaxAtomLength, 'x');
  const Atom a = globalAddAtom(longest);
  EXPECT_NE(a, 0);
  EXPECT_EQ(globalGetAtomName(a), longest);
  EXPECT_EQ(globalAddAtom(longest + "x"), 0);
  EXPECT_EQ(globalAddAtom(""), 0);

  // Any byte goes, line breaks and blanks included.
  const std::string odd = "line\r\nbreak \x01\xff ";
  const Atom b = globalAddAtom(odd);
  EXPECT_NE(b, a);
  EXPECT_EQ(globalGetAtomName(b), odd);

  for (Atom none : {Atom{0}, Atom{1}, Atom{0xBFFF}, Atom{0xFFFF}}) {
    EXPECT_EQ(globalGetAtomName(none), std::nullopt) << none;
    EXPECT_FALSE(globalDeleteAtom(none)) << none;
  }
}

TEST_F(Atoms, AnUnreadableTableStartsAfresh) {
  const Atom a = globalAddAtom("pierwszy");
  std::ofstream(dir_ + "/atoms-v2", std::ios::binary | std::ios::trunc) << "kerv-atoms 2 x\n49152 1 1/1/1 99 short\n";
  EXPECT_EQ(globalGetAtomName(a), std::nullopt);
  EXPECT_EQ(globalAddAtom("drugi"), kFirstAtom);
  EXPECT_EQ(globalGetAtomName(kFirstAtom), "drugi");
}

TEST_F(Atoms, AreSharedWithOtherProcesses) {
  // Added there (by a process that lives on), read here; added here too, deleted there and here.
  PeerProcess holder({"hold", "Faktura 17"});
  const Atom theirs = static_cast<Atom>(std::stoul(holder.readLine()));
  EXPECT_EQ(globalGetAtomName(theirs), "Faktura 17");
  EXPECT_EQ(globalAddAtom("FAKTURA 17"), theirs);
  EXPECT_EQ(inPeer({"delete", std::to_string(theirs)}), "1");
  EXPECT_EQ(inPeer({"name", std::to_string(theirs)}), "Faktura 17");
  EXPECT_TRUE(globalDeleteAtom(theirs));
  EXPECT_EQ(inPeer({"name", std::to_string(theirs)}), "-");
  EXPECT_EQ(inPeer({"delete", std::to_string(theirs)}), "0");
}

TEST_F(Atoms, ConcurrentAddsFromSeveralProcessesShareOneAtom) {
  constexpr int kProcesses = 4;
  constexpr int kEach = 40;
  std::vector<std::unique_ptr<PeerProcess>> peers;
  for (int i = 0; i < kProcesses; ++i) {
    peers.push_back(std::make_unique<PeerProcess>(
        std::vector<std::string>{"add-many", utf8ToCp1250("Dokument magazynowy Łódź"), std::to_string(kEach)}));
  }
  std::vector<std::string> atoms;
  for (auto& p : peers) atoms.push_back(p->readLine());  // they live on, holding their references
  const Atom a = static_cast<Atom>(std::stoul(atoms[0]));
  EXPECT_NE(a, 0);
  for (const std::string& each : atoms) EXPECT_EQ(each, atoms[0]);

  // Every add counted: the atom survives until the last delete.
  for (int i = 1; i < kProcesses * kEach; ++i) ASSERT_TRUE(globalDeleteAtom(a)) << i;
  EXPECT_TRUE(globalGetAtomName(a).has_value());
  EXPECT_TRUE(globalDeleteAtom(a));
  EXPECT_EQ(globalGetAtomName(a), std::nullopt);
}

}  // namespace
}  // namespace kerv::platform
