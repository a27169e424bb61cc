/*
 * Implements the one process-wide Runtime. Public names are keyed by their upper-case form, each
 * component type gets a slot number, components are destroyed newest first, and ProcScope objects
 * push and pop frames on the procedure stack.
 */
#include "services/runtime.h"

#include "services/text.h"

namespace talvor {

void Runtime::setPublic(const std::string& name, Value v) {
  // Names are upper case already as a rule; the lookup as given finds them
  // without building the upper-case copy (a name with a lower-case letter is
  // never a key).
  if (auto it = publics.find(name); it != publics.end()) {
    it->second = std::move(v);
    return;
  }
  publics[upperAscii(name)] = std::move(v);
}

const Value* Runtime::findPublic(const std::string& name) const {
  if (auto it = publics.find(name); it != publics.end()) return &it->second;
  // The upper-case copy is built only when the name as given is not found.
  auto it = publics.find(upperAscii(name));
  return it == publics.end() ? nullptr : &it->second;
}

Value Runtime::publicValue(const std::string& name) const {
  const Value* v = findPublic(name);
  return v ? *v : Value();
}

std::size_t Runtime::nextSlot() {
  // Each type's slotOf calls this once, through its own static. Numbers are never reused, and they
  // survive reset(), so a type keeps its slot.
  static std::size_t count = 0;
  return count++;
}

void Runtime::destroyComponents() {
  while (!components_.empty()) {
    std::shared_ptr<void> last = std::move(components_.back().second);
    // The slot is cleared and the entry is removed before the object dies, so while its destructor
    // runs the component already reads as not made.
    bySlot_[components_.back().first] = nullptr;
    components_.pop_back();
    last.reset();
  }
}

void Runtime::reset() {
  destroyComponents();
  settings = Settings{};
  publics.clear();
  netErr = false;
  errorHandler = nullptr;
  fatalHook = nullptr;
  procStack.clear();
}

Runtime::~Runtime() { destroyComponents(); }

Runtime& rt() {
  static Runtime runtime;
  return runtime;
}

ProcScope::ProcScope(std::string name, int line) {
  rt().procStack.push_back(ProcFrame{std::move(name), line, {}});
}

ProcScope::~ProcScope() {
  // reset() may have cleared the stack while a scope is still alive, hence the checks here and in
  // the members below.
  if (!rt().procStack.empty()) rt().procStack.pop_back();
}

void ProcScope::setLine(int line) {
  if (!rt().procStack.empty()) rt().procStack.back().line = line;
}

void ProcScope::variable(std::string name, std::function<Value()> read) {
  if (!rt().procStack.empty()) rt().procStack.back().variables.emplace_back(std::move(name), std::move(read));
}

}  // namespace talvor
