/*
 * Holds the keyboard queue, the last key taken, the clock and the key source together in one
 * run-time component, so rt().reset() clears all of them. takeKey is the only path by which a key
 * leaves the queue, and only it and noKeyCanCome poll the source. INKEY(seconds) tries once at
 * once, then sleeps on the clock and polls again until a key comes or the time is up.
 */
#include "services/keyboard.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>

#include "services/runtime.h"

namespace talvor {

namespace {

class SystemClock final : public Clock {
 public:
  double now() override {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  }
  void sleepFor(double seconds) override {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
};

// How often a wait looks for a key that arrived from outside.
constexpr double kPollInterval = 0.05;

struct KeyboardState {
  std::deque<int> queue;
  int lastKey = 0;
  std::shared_ptr<Clock> clock = systemClock();
  KeySource source;
  bool exhausted = false;  // the source said that no key can come
};

KeyboardState& state() { return rt().component<KeyboardState>(); }

// The source is asked only when the queue is empty, and at most once per take. Each answer
// rewrites exhausted, so a later key from the source clears it again.
bool takeKey(KeyboardState& kb, int& key) {
  if (kb.queue.empty() && kb.source) {
    const int k = kb.source();
    kb.exhausted = k == kNoMoreKeys;
    if (k != 0 && k != kNoMoreKeys) kb.queue.push_back(k);
  }
  if (kb.queue.empty()) return false;
  key = kb.queue.front();
  kb.queue.pop_front();
  kb.lastKey = key;
  return true;
}

}  // namespace

std::shared_ptr<Clock> systemClock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

// A null clock falls back to the system clock, so clock() and the waits always have one.
void setClock(std::shared_ptr<Clock> c) { state().clock = c ? std::move(c) : systemClock(); }

Clock& clock() { return *state().clock; }

void setKeySource(KeySource source) {
  KeyboardState& kb = state();
  kb.source = std::move(source);
  // A new source may still deliver keys, so the old source's "no more keys" answer is dropped.
  kb.exhausted = false;
}

void pushKey(int key) { state().queue.push_back(key); }

int INKEY() {
  int key = 0;
  return takeKey(state(), key) ? key : 0;
}

int INKEY(double seconds) {
  KeyboardState& kb = state();
  int key = 0;
  if (takeKey(kb, key)) return key;
  if (seconds < 0) return 0;
  const bool forever = seconds == 0;
  const double deadline = kb.clock->now() + seconds;
  // With a 0.12 second limit the loop sleeps 0.05, 0.05 and then 0.02, and returns 0 on the next
  // pass because nothing is left.
  for (;;) {
    double step = kPollInterval;
    // Only the source sets exhausted, so an unlimited wait ends here only after the source has
    // answered kNoMoreKeys.
    if (forever && kb.exhausted) return 0;
    if (!forever) {
      const double left = deadline - kb.clock->now();
      if (left <= 0) return 0;
      step = std::min(step, left);
    }
    kb.clock->sleepFor(step);
    if (takeKey(kb, key)) return key;
  }
}

bool noKeyCanCome() {
  KeyboardState& kb = state();
  if (!kb.queue.empty()) return false;
  if (kb.source) {
    const int k = kb.source();
    kb.exhausted = k == kNoMoreKeys;
    if (k != 0 && k != kNoMoreKeys) kb.queue.push_back(k);
  }
  return kb.queue.empty() && kb.exhausted;
}

int LASTKEY() { return state().lastKey; }

void ___KEYBOARD(std::string_view text) {
  KeyboardState& kb = state();
  kb.queue.clear();
  // Bytes go in as unsigned char, so codes 128 to 255 stay positive and cannot be taken for the
  // negative function-key codes.
  for (unsigned char c : text) kb.queue.push_back(c);
}

}  // namespace talvor
