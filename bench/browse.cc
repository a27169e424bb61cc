// The table browser over a table of N records under an order: the time of the
// first screen, PAGEDOWN, GOBOTTOM and GOTOP, each stabilised in full, and the
// records each one visits (counted in the skip and go-to blocks), which must
// not grow with N.
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_support.h"
#include "gui/none_backend.h"
#include "gui/ui.h"
#include "rdd/db_commands.h"
#include "rdd/dbfntx/order_commands.h"
#include "rdd/table_ops.h"
#include "services/runtime.h"
#include "util/table_browser.h"

namespace talvor {
namespace {

Value num(int64_t n) { return Value::integer(n); }

// Opens (creating once per size) a table of n records, indexed on CODE.
void openTable(int64_t n) {
  static int64_t made = -1;
  const std::string name = "browse" + std::to_string(n);
  if (made != n) {
    std::filesystem::current_path(bench::scratchFolder("talvor-bench-browse-"));
    DBCLOSEALL();
    DBCREATE(Value::text(name), Value::array({Value::array({Value::text("CODE"), Value::text("C"), num(8), num(0)}),
                                              Value::array({Value::text("QTY"), Value::text("N"), num(8), num(0)})}));
    DBUSEAREA(Value::logical(false), Value(), Value::text(name));
    char code[32];
    for (int64_t i = 0; i < n; ++i) {
      DBAPPEND();
      std::snprintf(code, sizeof code, "%08lld", static_cast<long long>((i * 7919) % n));
      FIELDPUT(num(1), Value::text(code));
      FIELDPUT(num(2), num(i));
    }
    DBCREATEINDEX(Value::text(name), Value::text("CODE"));
    made = n;
  }
}

struct CountedBrowse {
  Browse browse = TBROWSEDB(1, 0, 23, 79);
  int64_t visited = 0;
  CountedBrowse() {
    auto skip = browse.skipBlock;
    browse.skipBlock = [this, skip](int n) {
      const int moved = skip(n);
      visited += moved < 0 ? -moved : moved;
      return moved;
    };
    auto top = browse.goTopBlock, bottom = browse.goBottomBlock;
    browse.goTopBlock = [this, top] { ++visited, top(); };
    browse.goBottomBlock = [this, bottom] { ++visited, bottom(); };
    browse.addColumn({"Code", Value::block([](auto) { return FIELDGET(num(1)); }), {}, 0});
    browse.addColumn({"Qty", Value::block([](auto) { return FIELDGET(num(2)); }), {}, 0});
  }
  void settle() {
    while (!browse.stabilize()) {
    }
  }
};

enum Message { First, PageDown, GoBottom, GoTop };

void BM_Browse(benchmark::State& state) {
  useUiBackend(std::make_unique<NoneBackend>());
  const int64_t n = state.range(0);
  const auto message = static_cast<Message>(state.range(1));
  openTable(n);
  int64_t visited = 0, runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    DBGOTOP();
    auto b = std::make_unique<CountedBrowse>();
    if (message != First) b->settle();
    b->visited = 0;
    state.ResumeTiming();
    switch (message) {
      case First: break;
      case PageDown: b->browse.pageDown(); break;
      case GoBottom: b->browse.goBottom(); break;
      case GoTop:
        b->browse.goBottom();
        b->settle();
        b->visited = 0;
        b->browse.goTop();
        break;
    }
    b->settle();
    visited += b->visited;
    ++runs;
  }
  state.counters["records_read"] = static_cast<double>(visited) / static_cast<double>(runs);
  state.counters["records"] = static_cast<double>(n);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {10000, 1000000})
    for (int m = First; m <= GoTop; ++m) b->Args({n, m});
  // message: 0 the first screen, 1 PAGEDOWN, 2 GOBOTTOM, 3 GOTOP (from the bottom)
  b->ArgNames({"records", "message"});
}
BENCHMARK(BM_Browse)->Apply(sizes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace talvor

BENCHMARK_MAIN();
