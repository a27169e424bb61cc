// The libFuzzer entry of one target, chosen by TALVOR_FUZZ_TARGET at build time.
#include <cstdlib>

#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const talvor::fuzz::FuzzTarget* target = talvor::fuzz::findFuzzTarget(TALVOR_FUZZ_TARGET);
  if (!target) std::abort();
  target->run(data, size);
  return 0;
}
