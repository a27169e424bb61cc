// The fuzz targets: each takes one input of untrusted bytes and runs one reader
// of the program over it, in an in-memory file system, answering every error
// with its default. A target never fails by its result; a crash, a sanitizer
// report or a hang is the finding. The same functions serve libFuzzer (built
// with -DTALVOR_FUZZ=ON) and the corpus replay run by every test build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace talvor::fuzz {

struct FuzzTarget {
  const char* name;  // also the folder of its corpus, tests/fuzz/corpus/<name>/
  void (*run)(const uint8_t* data, std::size_t size);
};

const std::vector<FuzzTarget>& fuzzTargets();
const FuzzTarget* findFuzzTarget(const char* name);

void fuzzDbfTable(const uint8_t* data, std::size_t size);
void fuzzDbtMemo(const uint8_t* data, std::size_t size);
void fuzzNtxOrder(const uint8_t* data, std::size_t size);
void fuzzDelimitedImport(const uint8_t* data, std::size_t size);
void fuzzRawReader(const uint8_t* data, std::size_t size);
void fuzzExpression(const uint8_t* data, std::size_t size);
void fuzzConversions(const uint8_t* data, std::size_t size);

}  // namespace talvor::fuzz
