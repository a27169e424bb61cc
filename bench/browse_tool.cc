// talvor-browse's screen work on a shared table of N records under an order:
// the browse the tool runs (its own DB_BROWSE arguments and key handler) is
// driven with keys in the keyboard queue: the first screen, ten PgDn, Ctrl+PgDn
// to the last record, and F3 with a key typed into the seek prompt. Each run
// counts the records the browse visits (its skip, go-top and go-bottom calls)
// and takes its time; neither may grow with N (10,000, 100,000, 1,000,000).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "browse_session.h"
#include "gui/none_backend.h"
#include "gui/ui.h"
#include "rdd/db_commands.h"
#include "rdd/dbfntx/order_commands.h"
#include "rdd/table_ops.h"
#include "services/key_codes.h"
#include "services/keyboard.h"
#include "services/runtime.h"

namespace talvor {
namespace {

Value num(int64_t n) { return Value::integer(n); }

Value field(const char* name, const char* type, int length) {
  return Value::array({Value::text(name), Value::text(type), num(length), num(0)});
}

std::string code(int64_t i) {
  char text[32];
  std::snprintf(text, sizeof text, "%08lld", static_cast<long long>(i));
  return text;
}

// Opens, shared as the tool does, a table of n records indexed on CODE (made
// once per size): the codes are 0 to n-1 in a scattered order.
void openTable(int64_t n) {
  static int64_t made = -1;
  const std::string name = "items" + std::to_string(n);
  DBCLOSEALL();
  if (made != n) {
    std::filesystem::current_path(bench::scratchFolder("talvor-bench-browse-tool-"));
    rt().settings.exclusive = true;
    DBCREATE(Value::text(name), Value::array({field("CODE", "C", 8), field("NAME", "C", 20), field("QTY", "N", 8),
                                              field("UOM", "C", 3)}));
    DBUSEAREA(Value::logical(false), Value(), Value::text(name));
    for (int64_t i = 0; i < n; ++i) {
      DBAPPEND();
      FIELDPUT(num(1), Value::text(code((i * 7919) % n)));
      FIELDPUT(num(2), Value::text("Item " + std::to_string(i)));
      FIELDPUT(num(3), num(i % 1000));
      FIELDPUT(num(4), Value::text(i % 2 ? "KG" : "M"));
    }
    DBCREATEINDEX(Value::text(name), Value::text("CODE"));
    DBCLOSEAREA();
    made = n;
  }
  rt().settings.exclusive = false;
  rt().settings.deleted = true;
  rt().settings.confirm = true;
  DBUSEAREA(Value::logical(false), Value(), Value::text(name));
  ORDLISTADD(Value::text(name));
  DBGOTOP();
}

enum Scenario { First, Pages, Bottom, Seek };

std::vector<int> keysFor(Scenario scenario, int64_t n) {
  std::vector<int> keys;
  switch (scenario) {
    case First: break;
    case Pages: keys.assign(10, key::PgDn); break;
    case Bottom: keys.push_back(key::CtrlPgDn); break;
    case Seek:
      keys.push_back(key::F3);
      for (char c : code(n / 2)) keys.push_back(c);
      keys.push_back(key::Enter);
      break;
  }
  keys.push_back(key::Esc);
  return keys;
}

void BM_BrowseTool(benchmark::State& state) {
  useUiBackend(std::make_unique<NoneBackend>());
  const int64_t n = state.range(0);
  const auto scenario = static_cast<Scenario>(state.range(1));
  openTable(n);
  int64_t visited = 0, runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    DBGOTOP();
    browse_tool::BrowseSession session("ITEMS");
    DbBrowseArgs args = session.browseArgs();
    int64_t counted = 0;
    args.skip = [&counted, skip = args.skip](int rows) {
      const int moved = skip(rows);
      counted += moved < 0 ? -moved : moved;
      return moved;
    };
    args.goTop = [&counted, top = args.goTop] { ++counted, top(); };
    args.goBottom = [&counted, bottom = args.goBottom] { ++counted, bottom(); };
    for (int k : keysFor(scenario, n)) pushKey(k);
    state.ResumeTiming();
    DB_BROWSE(args);
    if (scenario == Seek && FIELDGET(num(1)).asText() != code(n / 2)) {
      state.SkipWithError("the seek did not land on its key");
      break;
    }
    visited += counted;
    ++runs;
  }
  state.counters["records_visited"] = static_cast<double>(visited) / static_cast<double>(runs);
  state.counters["records"] = static_cast<double>(n);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {10000, 100000, 1000000})
    for (int s = First; s <= Seek; ++s) b->Args({n, s});
  // scenario: 0 the first screen, 1 ten PgDn, 2 Ctrl+PgDn (the last record),
  // 3 F3 and a key typed into the seek prompt; each ends with Esc
  b->ArgNames({"records", "scenario"});
}
BENCHMARK(BM_BrowseTool)->Apply(sizes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace talvor

BENCHMARK_MAIN();
