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

/// A statement prepared directly on the client's OO API in a transaction of its
/// own, with its message buffers and every input marked not NULL; committed and
/// freed at the end.
struct RawStatement {
  Firebird::ThrowStatusWrapper st{Firebird::fb_get_master_interface()->getStatus()};
  Firebird::IAttachment* att;
  Firebird::ITransaction* tra;
  Firebird::IStatement* stmt;
  Firebird::IMessageMetadata* in;
  Firebird::IMessageMetadata* out;
  std::vector<unsigned char> inBuf, outBuf;

  RawStatement(Attachment& db, const char* sql)
      : att(db.handle()),
        tra(att->startTransaction(&st, 0, nullptr)),
        stmt(att->prepare(&st, tra, 0, sql, 1, Firebird::IStatement::PREPARE_PREFETCH_METADATA)),
        in(stmt->getInputMetadata(&st)),
        out(stmt->getOutputMetadata(&st)),
        inBuf(in->getMessageLength(&st)),
        outBuf(out->getMessageLength(&st)) {
    const short zero = 0;
    for (unsigned i = 0; i < in->getCount(&st); ++i) std::memcpy(&inBuf[in->getNullOffset(&st, i)], &zero, 2);
  }
  ~RawStatement() {
    in->release();
    out->release();
    stmt->free(&st);
    tra->commit(&st);
    st.dispose();
  }
  unsigned input(unsigned i) { return in->getOffset(&st, i); }
  unsigned output(unsigned i) { return out->getOffset(&st, i); }
  void execute() { stmt->execute(&st, tra, in, inBuf.data(), out, outBuf.data()); }
};

void RawCall(benchmark::State& state) {
  RawStatement r(*bench().db, "EXECUTE PROCEDURE SP_BENCH(?, ?, ?)");
  const unsigned o0 = r.input(0), o1 = r.input(1), o2 = r.input(2), r0 = r.output(0), r1 = r.output(1);
  const std::size_t len = std::strlen(kName);
  int i = 0;
  long sum = 0;
  for (auto _ : state) {
    ++i;
    std::memcpy(&r.inBuf[o0], &i, 4);
    auto l = static_cast<std::uint16_t>(len);
    std::memcpy(&r.inBuf[o1], &l, 2);
    std::memcpy(&r.inBuf[o1 + 2], kName, len);
    double price = 12.5;
    std::memcpy(&r.inBuf[o2], &price, 8);
    r.execute();
    int id = 0, action = 0;
    std::memcpy(&id, &r.outBuf[r0], 4);
    std::memcpy(&action, &r.outBuf[r1], 4);
    sum += id + action;
  }
  benchmark::DoNotOptimize(sum);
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
  RawStatement r(*bench().db, "EXECUTE PROCEDURE SP_BENCH_BLOB(?, ?)");
  const unsigned o0 = r.input(0), o1 = r.input(1), r1 = r.output(1);
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  int i = 0;
  long sum = 0;
  for (auto _ : state) {
    ++i;
    std::memcpy(&r.inBuf[o0], &i, 4);
    ISC_QUAD id{};
    Firebird::IBlob* blob = r.att->createBlob(&r.st, r.tra, &id, 0, nullptr);
    if (!text.empty()) blob->putSegment(&r.st, static_cast<unsigned>(text.size()), text.data());
    blob->close(&r.st);
    std::memcpy(&r.inBuf[o1], &id, sizeof id);
    r.execute();
    int action = 0;
    std::memcpy(&action, &r.outBuf[r1], 4);
    sum += action;
  }
  benchmark::DoNotOptimize(sum);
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
