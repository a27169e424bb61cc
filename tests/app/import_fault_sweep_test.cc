// A sweep of faults over a whole import: on a small data set, the k-th file
// operation of the run fails, for every k, once with each kind of failure that
// can strike it. Each run must end with the run-time error of that operation,
// naming its file and OS code on stderr and in Error.log, with exit code 1 and
// every export unchanged; a clean rerun in the same folder must then give the
// files of a run on a fresh copy. A run may also end normally when the fault
// changed nothing (its result equals a clean run's), or when it struck the raw
// reader's text export, which the reader takes as its end by its rules. The
// sanitizer build samples every 7th k.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/forked_import.h"
#include "services/text.h"

namespace talvor {
namespace {

using namespace forked;

struct FailureKind {
  const char* name;
  // The fault for the nth call of this kind, or nothing when the kind cannot
  // strike such a call.
  std::optional<Fault> (*faultFor)(FileCall call, int nth);
};

std::optional<Fault> ioError(FileCall call, int nth) { return Fault{call, "", nth, false, -1, 29}; }
std::optional<Fault> shortTransfer(FileCall call, int nth) {
  if (call != FileCall::Read && call != FileCall::Write) return std::nullopt;
  return Fault{call, "", nth, false, 1, 0};
}
std::optional<Fault> diskFull(FileCall call, int nth) {
  if (call == FileCall::Write) return Fault{call, "", nth, false, 0, 112};
  if (call == FileCall::Create || call == FileCall::Truncate || call == FileCall::Commit)
    return Fault{call, "", nth, false, -1, 112};
  return std::nullopt;
}

const FailureKind kKinds[] = {{"I/O error", ioError}, {"short transfer", shortTransfer}, {"disk full", diskFull}};

const char* callName(FileCall call) {
  static const char* names[] = {"read", "write", "truncate", "commit", "lock", "open", "create"};
  return names[static_cast<int>(call)];
}

bool containsIgnoringCase(const std::string& text, const std::string& part) {
  return lowerAscii(text).find(lowerAscii(part)) != std::string::npos;
}

std::string baseName(const std::string& file) {
  const std::size_t slash = file.find_last_of("/\\");
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

// The raw reader takes a text export that cannot be opened or read as ending
// there (its rules: no error, the table keeps what was read, and the summary
// warns); those runs end normally.
bool absorbedByTheRawReader(const Operation& op) {
  return (op.call == FileCall::Open || op.call == FileCall::Read) && lowerAscii(fs::path(op.file).extension().string()) == ".txt";
}

TEST(ImportFaultSweep, EveryFailedOperationEndsTheRunWithItsErrorAndARerunRepairsAll) {
  const bool sanitized = std::getenv("TALVOR_SANITIZED") != nullptr;
  ImportRuns runs(12);
  ASSERT_EQ(runs.reference().exitCode, 0) << runs.reference().err;
  const std::vector<Operation> ops = runs.operations();
  ASSERT_GT(ops.size(), 50u);
  const auto exportsBefore = runs.pristineExports();

  int runCount = 0, required = 0, absorbed = 0, unaffected = 0;
  std::vector<std::string> wrong;
  std::vector<int> seen(7, 0);
  const std::size_t step = sanitized ? 7 : 1;
  for (std::size_t k = 0; k < ops.size(); ++k) {
    const Operation& op = ops[k];
    const int nth = ++seen[static_cast<int>(op.call)];
    if (k % step != 0) continue;
    for (const FailureKind& kind : kKinds) {
      const std::optional<Fault> fault = kind.faultFor(op.call, nth);
      if (!fault) continue;
      ++runCount;
      const std::string what = std::string(kind.name) + " at operation " + std::to_string(k + 1) + " (" +
                               callName(op.call) + " " + op.file + ")";
      const fs::path folder = runs.freshCopy("sweep");
      const RunResult failed = runs.run(folder, [&](FaultFileSystem& faults) { faults.add(*fault); });
      std::string problem;
      if (absorbedByTheRawReader(op) && failed.exitCode == 0) {
        ++absorbed;
      } else if (failed.exitCode == 0 && outputFiles(folder) == runs.referenceFiles()) {
        ++unaffected;  // a "short" transfer of a call that asked for one byte, or a reader that asked again
      } else {
        const std::string code = fault->osCode != 0 ? "(DOS Error " + std::to_string(fault->osCode) + ")" : "";
        const std::string log = slurp(folder / "Error.log");
        if (failed.exitCode != 1) problem += "exit " + std::to_string(failed.exitCode) + "/signal " +
                                             std::to_string(failed.signal) + "; ";
        const std::string firstLine = failed.err.substr(0, failed.err.find('\n'));
        if (firstLine.find(code) == std::string::npos || !containsIgnoringCase(firstLine, baseName(op.file)))
          problem += "stderr's first line does not name the file and code; ";
        if (log.find("Error description: " + code) == std::string::npos || !containsIgnoringCase(log, baseName(op.file)))
          problem += "Error.log does not name the file and code; ";
        if (problem.empty()) ++required;
      }
      if (exportFiles(folder) != exportsBefore) problem += "an export changed; ";
      const RunResult rerun = runs.run(folder, {});
      if (rerun.exitCode != 0) problem += "the rerun ended with " + std::to_string(rerun.exitCode) + ": " + rerun.err;
      else if (const std::string diff = differences(outputFiles(folder), runs.referenceFiles()); !diff.empty())
        problem += "the rerun's files differ: " + diff;
      if (!problem.empty()) wrong.push_back(what + ": " + problem + " [" + failed.err + "]");
    }
  }
  std::cout << "fault sweep: " << ops.size() << " operations, every " << step << ". failed, " << runCount
            << " runs; " << required << " ended with the operation's error as required, " << absorbed
            << " taken by the raw reader as the end of its export, " << unaffected
            << " without any effect on the result; " << wrong.size() << " wrong\n";
  std::string list;
  for (std::size_t i = 0; i < std::min<std::size_t>(wrong.size(), std::getenv("TALVOR_SWEEP_ALL") ? wrong.size() : 15); ++i) list += wrong[i] + "\n";
  EXPECT_TRUE(wrong.empty()) << list;
}

}  // namespace
}  // namespace talvor
