// The import interrupted: killed (SIGKILL, as kill -9) at twenty points spread
// over a run, each followed by a normal rerun in the same folder; and a second
// import started while the first is stopped at one of those points, which must
// refuse at its start and change nothing, while the first then finishes. Every
// rerun and every first run must leave the files of a run on a fresh copy.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/forked_import.h"

namespace talvor {
namespace {

using namespace forked;

// The action at operation k of the run, done by the child on itself.
std::function<void(FaultFileSystem&)> signalAt(std::size_t k, int signal) {
  return [k, signal](FaultFileSystem& faults) {
    auto count = std::make_shared<std::size_t>(0);
    faults.observe([k, signal, count](FileCall, const std::string&) {
      if ((*count)++ == k) std::raise(signal);
    });
  };
}

class ImportInterruption : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(runs.reference().exitCode, 0) << runs.reference().err;
    ops = runs.operations();
    ASSERT_GT(ops.size(), 50u);
  }
  ImportRuns runs{12};
  std::vector<Operation> ops;
};

TEST_F(ImportInterruption, AKilledRunIsRepairedByARerunInTheSameFolder) {
  std::map<std::string, int> phases;
  for (std::size_t k : interruptionPoints(ops, 20)) {
    const std::string where = "operation " + std::to_string(k + 1) + " of " + std::to_string(ops.size()) + ", " +
                              phaseAt(ops, k) + ": " + ops[k].file;
    SCOPED_TRACE(where);
    ++phases[phaseAt(ops, k)];
    const fs::path folder = runs.freshCopy("killed");
    const RunResult killed = runs.run(folder, signalAt(k, SIGKILL));
    EXPECT_EQ(killed.signal, SIGKILL);
    const RunResult rerun = runs.run(folder, {});
    ASSERT_EQ(rerun.exitCode, 0) << rerun.err;
    EXPECT_EQ(differences(outputFiles(folder), runs.referenceFiles()), "");
  }
  std::cout << "kill test: 20 kills over " << ops.size() << " operations;";
  for (const auto& [phase, n] : phases) std::cout << " " << phase << " " << n << ";";
  std::cout << " every rerun matched a run on a fresh copy\n";
}

TEST_F(ImportInterruption, ASecondImportRefusesWhileTheFirstRunsAndTheFirstFinishes) {
  int refused = 0;
  for (std::size_t k : interruptionPoints(ops, 20)) {
    SCOPED_TRACE("first run stopped at operation " + std::to_string(k + 1) + ", " + phaseAt(ops, k));
    const fs::path folder = runs.freshCopy("first");
    RunResult second;
    std::map<std::string, std::string> before, after;
    const RunResult first = runs.run(folder, signalAt(k, SIGSTOP), [&] {
      before = outputFiles(folder);
      second = runs.run(folder, {});
      after = outputFiles(folder);
    });
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("another import is running in this folder"), std::string::npos) << second.err;
    EXPECT_EQ(differences(before, after), "");
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(differences(outputFiles(folder), runs.referenceFiles()), "");
    refused += second.exitCode == 1 ? 1 : 0;
  }
  std::cout << "concurrent runs: 20 second imports started while the first was stopped; " << refused
            << " refused at their start\n";
}

}  // namespace
}  // namespace talvor
