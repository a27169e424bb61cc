/*
 * Keeps the numbered work areas and the alias names bound to them, and installs a field scope so
 * that expressions resolve field references through this registry. install stamps the area number
 * into the WorkArea it takes over, and release destroys it. Every alias lookup, bind and unbind
 * passes through normalizeAlias, so all three agree on one key form. The free functions at the end
 * reach the registry through the runtime component.
 */
#include "rdd/area_registry.h"

#include "services/expr/field_scope.h"
#include "services/runtime.h"
#include "services/text.h"

namespace talvor {

namespace {

// Field references of expressions, resolved against the work areas.
class AreaFieldScope : public FieldScope {
 public:
  explicit AreaFieldScope(AreaRegistry& registry) : registry_(registry) {}
  // An empty alias means the current area, or 0 when the current area holds no table.
  int areaOf(std::string_view alias) override {
    if (alias.empty()) return registry_.currentArea() ? registry_.current() : 0;
    return registry_.areaOfAlias(alias);
  }
  // An area number with no work area gives 0; otherwise the area's own field lookup decides.
  int fieldIndex(int area, std::string_view name) override {
    WorkArea* a = registry_.area(area);
    return a ? a->fieldPosition(name) : 0;
  }
  // With no area, or a read that does not fill it, the default-constructed Value is returned.
  Value readField(int area, int index) override {
    Value v;
    if (WorkArea* a = registry_.area(area)) a->readField(index, v);
    return v;
  }
  int currentArea() override { return registry_.current(); }
  // Width 7 matches what RECNO() returns for the same record.
  Value recno(int area) override {
    WorkArea* a = registry_.area(area);
    return Value::integer(a ? a->currentRecord() : 0, 7);
  }
  bool deleted(int area) override {
    bool d = false;
    if (WorkArea* a = registry_.area(area)) a->readDeleted(d);
    return d;
  }
  uint64_t tableSerial(int area) override {
    WorkArea* a = registry_.area(area);
    return a ? a->tableSerial() : 0;
  }

 private:
  AreaRegistry& registry_;
};

}  // namespace

// The scope is created before it is installed, so setFieldScope always receives a live object.
AreaRegistry::AreaRegistry() : fieldScope_(std::make_unique<AreaFieldScope>(*this)) {
  setFieldScope(fieldScope_.get());
}

AreaRegistry::~AreaRegistry() {
  // A close that fails has raised its error; an answer that ends the program
  // (thrown) cannot end it from a destructor, so it ends the closing of that
  // table only.
  for (auto& [n, area] : areas_) {
    try {
      if (area) area->closeTable();
    } catch (...) {
    }
  }
  areas_.clear();
  // Another registry may have installed its own scope since, so the global is cleared only while
  // it is still this one.
  if (fieldScope() == fieldScope_.get()) setFieldScope(nullptr);
}

// Counts up from 1 while each entry in iteration order matches the count: with areas 1, 2 and 4 it
// stops at 4 and returns 3, and an empty registry gives 1.
int AreaRegistry::nextFree() const {
  int n = 1;
  for (const auto& [number, area] : areas_) {
    if (number != n) break;
    ++n;
  }
  return n;
}

WorkArea* AreaRegistry::area(int n) const {
  auto it = areas_.find(n);
  return it == areas_.end() ? nullptr : it->second.get();
}

// Any area already held at n is replaced and destroyed; the returned pointer stays valid until
// release(n) or another install at n.
WorkArea* AreaRegistry::install(int n, std::unique_ptr<WorkArea> a) {
  a->setAreaNumber(n);
  WorkArea* raw = a.get();
  areas_[n] = std::move(a);
  return raw;
}

void AreaRegistry::release(int n) { areas_.erase(n); }

// Upper-cases the alias, keeps only the text before the first blank, then cuts it to 32
// characters: "cust x" gives "CUST".
std::string AreaRegistry::normalizeAlias(std::string_view alias) {
  std::string a = upperAscii(alias);
  const std::size_t blank = a.find(' ');
  if (blank != std::string::npos) a.resize(blank);
  if (a.size() > 32) a.resize(32);
  return a;
}

int AreaRegistry::areaOfAlias(std::string_view alias) const {
  auto it = aliases_.find(normalizeAlias(alias));
  return it == aliases_.end() ? 0 : it->second;
}

// Returns false, and leaves the existing binding as it is, when the normalized name is already
// bound.
bool AreaRegistry::bindAlias(const std::string& alias, int n) {
  return aliases_.emplace(normalizeAlias(alias), n).second;
}

void AreaRegistry::unbindAlias(const std::string& alias) { aliases_.erase(normalizeAlias(alias)); }

AreaRegistry& areas() { return rt().component<AreaRegistry>(); }

WorkArea* currentArea() { return areas().currentArea(); }

WorkArea* areaByAlias(std::string_view alias) {
  AreaRegistry& r = areas();
  return r.area(r.areaOfAlias(alias));
}

}  // namespace talvor
