// A prepared stored-procedure call, through our layer and written directly on
// the client's OO API, against the same embedded database.
#include "db/attachment.h"
#include "db/query.h"
#include "db/script.h"
#include "db/stored_proc.h"
#include "db/transaction.h"

#include <benchmark/benchmark.h>
#include <ibase.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace kerv::db;

struct Bench {
  std::string path;
  std::unique_ptr<Attachment> db;

  Bench() {
    path = (std::filesystem::temp_directory_path() / ("kerv-bench-" + std::to_string(::getpid()) + ".fdb")).string();
    std::filesystem::remove(path);
    ConnectParams p{path, 1, "SYSDBA", "", "WIN1250"};
    db = std::make_unique<Attachment>(p);
    db->create();
    runScript(*db,
              "set term ^ ;\n"
              "create procedure SP_BENCH (AID integer, ANAZWA varchar(40), ACENA double precision)\n"
              "  returns (OID integer, OAKCJA integer) as\n"
              "begin OID = AID; OAKCJA = 4; end^\n"
              "create procedure SP_BENCH_BLOB (AID integer, AOPIS blob sub_type 1)\n"
              "  returns (OID integer, OAKCJA integer) as\n"
              "begin OID = AID; OAKCJA = 4; end^\n"
              "set term ; ^\n");
  }
  ~Bench() {
    db->drop();
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

const char* const kName = "Kontrahent \xa3\xf3" "d\x9f";  // CP1250 "Kontrahent Łódź"

void LayerCall(benchmark::State& state) {
  Bench& b = bench();
  Transaction tr(*b.db);
  StoredProc sp(*b.db, tr, "SP_BENCH");
  sp.prepare();
  int i = 0;
  long sum = 0;
  for (auto _ : state) {
    sp.input(0).setInt(++i);
    sp.input(1).setText(kName);
    sp.input(2).setDouble(12.5);
    sp.execute();
    sum += sp.output("OAKCJA").asInt() + sp.output("OID").asInt();
  }
  benchmark::DoNotOptimize(sum);
  tr.commit();
  state.SetItemsProcessed(state.iterations());
}

void RawCall(benchmark::State& state) {
  Bench& b = bench();
  Firebird::IMaster* m = Firebird::fb_get_master_interface();
  Firebird::ThrowStatusWrapper st(m->getStatus());
  Firebird::IAttachment* att = b.db->handle();
  Firebird::ITransaction* tra = att->startTransaction(&st, 0, nullptr);
  const char* sql = "EXECUTE PROCEDURE SP_BENCH(?, ?, ?)";
  Firebird::IStatement* stmt = att->prepare(&st, tra, 0, sql, 1, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
  Firebird::IMessageMetadata* in = stmt->getInputMetadata(&st);
  Firebird::IMessageMetadata* out = stmt->getOutputMetadata(&st);
  std::vector<unsigned char> inBuf(in->getMessageLength(&st)), outBuf(out->getMessageLength(&st));
  unsigned o0 = in->getOffset(&st, 0), n0 = in->getNullOffset(&st, 0);
  unsigned o1 = in->getOffset(&st, 1), n1 = in->getNullOffset(&st, 1);
  unsigned o2 = in->getOffset(&st, 2), n2 = in->getNullOffset(&st, 2);
  unsigned r0 = out->getOffset(&st, 0), r1 = out->getOffset(&st, 1);
  short zero = 0;
  std::memcpy(&inBuf[n0], &zero, 2);
  std::memcpy(&inBuf[n1], &zero, 2);
  std::memcpy(&inBuf[n2], &zero, 2);
  const std::size_t len = std::strlen(kName);
  int i = 0;
  long sum = 0;
  for (auto _ : state) {
    ++i;
    std::memcpy(&inBuf[o0], &i, 4);
    auto l = static_cast<std::uint16_t>(len);
    std::memcpy(&inBuf[o1], &l, 2);
    std::memcpy(&inBuf[o1 + 2], kName, len);
    double price = 12.5;
    std::memcpy(&inBuf[o2], &price, 8);
    stmt->execute(&st, tra, in, inBuf.data(), out, outBuf.data());
    int id = 0, action = 0;
    std::memcpy(&id, &outBuf[r0], 4);
    std::memcpy(&action, &outBuf[r1], 4);
    sum += id + action;
  }
  benchmark::DoNotOptimize(sum);
  in->release();
  out->release();
  stmt->free(&st);
  tra->commit(&st);
  st.dispose();
  state.SetItemsProcessed(state.iterations());
}

/// A call with a text blob input of state.range(0) bytes through our layer: up
/// to the longest VARCHAR the text travels in the message, longer ones as a blob
/// the layer writes first. -1: NULL.
void LayerBlobCall(benchmark::State& state) {
  Bench& b = bench();
  Transaction tr(*b.db);
  StoredProc sp(*b.db, tr, "SP_BENCH_BLOB");
  sp.prepare();
  const std::string text(static_cast<std::size_t>(std::max<std::int64_t>(state.range(0), 0)), 'x');
  int i = 0;
  long sum = 0;
  for (auto _ : state) {
    sp.input(0).setInt(++i);
    if (state.range(0) < 0)
      sp.input(1).setNull();
    else
      sp.input(1).setBlob(text);
    sp.execute();
    sum += sp.output("OAKCJA").asInt();
  }
  benchmark::DoNotOptimize(sum);
  tr.commit();
  state.SetItemsProcessed(state.iterations());
}

/// The same call with the blob made by the client for every call (create, put,
/// close, then its id in the message): what an empty or short text cost before
/// the layer sent such texts in the message.
void RawBlobCall(benchmark::State& state) {
  Bench& b = bench();
  Firebird::IMaster* m = Firebird::fb_get_master_interface();
  Firebird::ThrowStatusWrapper st(m->getStatus());
  Firebird::IAttachment* att = b.db->handle();
  Firebird::ITransaction* tra = att->startTransaction(&st, 0, nullptr);
  const char* sql = "EXECUTE PROCEDURE SP_BENCH_BLOB(?, ?)";
  Firebird::IStatement* stmt = att->prepare(&st, tra, 0, sql, 1, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
  Firebird::IMessageMetadata* in = stmt->getInputMetadata(&st);
  Firebird::IMessageMetadata* out = stmt->getOutputMetadata(&st);
  std::vector<unsigned char> inBuf(in->getMessageLength(&st)), outBuf(out->getMessageLength(&st));
  unsigned o0 = in->getOffset(&st, 0), n0 = in->getNullOffset(&st, 0);
  unsigned o1 = in->getOffset(&st, 1), n1 = in->getNullOffset(&st, 1);
  unsigned r1 = out->getOffset(&st, 1);
  short zero = 0;
  std::memcpy(&inBuf[n0], &zero, 2);
  std::memcpy(&inBuf[n1], &zero, 2);
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  int i = 0;
  long sum = 0;
  for (auto _ : state) {
    ++i;
    std::memcpy(&inBuf[o0], &i, 4);
    ISC_QUAD id{};
    Firebird::IBlob* blob = att->createBlob(&st, tra, &id, 0, nullptr);
    if (!text.empty()) blob->putSegment(&st, static_cast<unsigned>(text.size()), text.data());
    blob->close(&st);
    std::memcpy(&inBuf[o1], &id, sizeof id);
    stmt->execute(&st, tra, in, inBuf.data(), out, outBuf.data());
    int action = 0;
    std::memcpy(&action, &outBuf[r1], 4);
    sum += action;
  }
  benchmark::DoNotOptimize(sum);
  in->release();
  out->release();
  stmt->free(&st);
  tra->commit(&st);
  st.dispose();
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(RawCall)->MinTime(2.0);
BENCHMARK(LayerCall)->MinTime(2.0);
BENCHMARK(RawCall)->MinTime(2.0);
BENCHMARK(LayerCall)->MinTime(2.0);
BENCHMARK(RawBlobCall)->Arg(0)->Arg(200)->Arg(40000)->MinTime(2.0);
BENCHMARK(LayerBlobCall)->Arg(-1)->Arg(0)->Arg(200)->Arg(40000)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
