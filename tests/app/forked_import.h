// Whole runs of the import in forked child processes, as the program runs them
// (run lock, error handler, exit code, the closing at exit), over a small demo
// data set, with a fault-injecting file system in between so that a test can
// fail, stop or kill the run at any chosen file operation. Each run works in a
// folder of its own under a scratch root; /dev/shm is used when it exists, so
// that the many commits of a sweep cost no disk flushes.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/import_program.h"
#include "rdd/fault_file_system.h"
#include "services/runtime.h"

namespace talvor::forked {

namespace fs = std::filesystem;

// One file operation of a run, as the fault-injecting file system sees it.
struct Operation {
  FileCall call;
  std::string file;  // the name as the program gives it
};

struct RunResult {
  int exitCode = -1;  // -1 when the child ended by a signal
  int signal = 0;
  std::string err;    // what it wrote on stderr
};

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline bool isExport(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".csv" || ext == ".txt";
}

// The tables and indexes of a folder by name, each DBF header's date of last
// update (bytes 1 to 3) blanked, so that runs on different days compare equal.
inline std::map<std::string, std::string> outputFiles(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".dbf" && ext != ".dbt" && ext != ".ntx") continue;
    std::string bytes = slurp(entry.path());
    if (ext == ".dbf" && bytes.size() >= 4) bytes.replace(1, 3, 3, '\0');
    files[entry.path().filename().string()] = bytes;
  }
  return files;
}

inline std::map<std::string, std::string> exportFiles(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (isExport(entry.path())) files[entry.path().filename().string()] = slurp(entry.path());
  return files;
}

// Names the files of two output sets that differ ("" when they are equal).
inline std::string differences(const std::map<std::string, std::string>& a,
                               const std::map<std::string, std::string>& b) {
  std::string out;
  for (const auto& [name, bytes] : a) {
    auto it = b.find(name);
    if (it == b.end()) out += name + " (only in the first) ";
    else if (it->second != bytes) out += name + " ";
  }
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) out += name + " (only in the second) ";
  return out;
}

class ImportRuns {
 public:
  // Makes the demo data set of `rows` material rows once, and the result of a
  // clean run on a fresh copy of it.
  explicit ImportRuns(int rows) {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    root_ = base / ("talvor-runs-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(pristine());
    const std::string demo = "'" TALVOR_BINARY_DIR "/tools/talvor-demo' '" + pristine().string() + "' --rows " +
                             std::to_string(rows) + " >/dev/null";
    if (std::system(demo.c_str()) != 0) return;
    const fs::path fresh = freshCopy("reference");
    reference_ = run(fresh, {});
    referenceFiles_ = outputFiles(fresh);
  }
  ~ImportRuns() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  const RunResult& reference() const { return reference_; }
  const std::map<std::string, std::string>& referenceFiles() const { return referenceFiles_; }
  std::map<std::string, std::string> pristineExports() const { return exportFiles(pristine()); }

  // A fresh copy of the data set in a folder of its own.
  fs::path freshCopy(const std::string& name) const {
    const fs::path folder = root_ / name;
    fs::remove_all(folder);
    fs::copy(pristine(), folder);
    return folder;
  }

  // The operations of a clean run, in order.
  std::vector<Operation> operations() {
    const fs::path folder = freshCopy("count");
    const fs::path list = root_ / "operations";
    run(folder, [list](FaultFileSystem& faults) {
      auto out = std::make_shared<std::ofstream>(list);
      faults.observe([out](FileCall call, const std::string& file) {
        *out << static_cast<int>(call) << ' ' << file << '\n' << std::flush;
      });
    });
    std::vector<Operation> ops;
    std::ifstream in(list);
    int call = 0;
    std::string file;
    while (in >> call && std::getline(in >> std::ws, file)) ops.push_back({static_cast<FileCall>(call), file});
    return ops;
  }

  // Runs the import in `folder` in a child process. `arm`, when given, prepares
  // the child's fault-injecting file system before the run. `whileStopped`,
  // when given, runs in this process if the child stops itself (SIGSTOP), after
  // which the child goes on.
  RunResult run(const fs::path& folder, const std::function<void(FaultFileSystem&)>& arm,
                const std::function<void()>& whileStopped = {}) {
    const fs::path errFile = root_ / ("stderr-" + std::to_string(++runCount_) + ".txt");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) childRun(folder, errFile, arm);
    RunResult result;
    int status = 0;
    while (::waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status)) {
      if (whileStopped) whileStopped();
      ::kill(pid, SIGCONT);
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.err = slurp(errFile);
    fs::remove(errFile);
    return result;
  }

 private:
  fs::path pristine() const { return root_ / "pristine"; }

  [[noreturn]] static void childRun(const fs::path& folder, const fs::path& errFile,
                                    const std::function<void(FaultFileSystem&)>& arm) {
    if (!std::freopen(errFile.c_str(), "w", stderr)) ::_exit(99);
    std::freopen("/dev/null", "r", stdin);
    fs::current_path(folder);
    ::setenv("TALVOR_UI", "none", 1);
    ::unsetenv("TALVOR_ON_ERROR");
    rt().reset();
    setFileSystem(nullptr);
    static FaultFileSystem faults(fileSystem());
    if (arm) arm(faults);
    setFileSystem(&faults);
    // Ends as the program's main() does, static destructors included.
    char name[] = "talvor-import";
    char* argv[] = {name, nullptr};
    std::exit(runImportProgram(1, argv));
  }

  fs::path root_;
  int runCount_ = 0;
  RunResult reference_;
  std::map<std::string, std::string> referenceFiles_;
};

// What the run is doing at operation k (0-based): the CSV append, the raw read of
// a text export, a table's transfer or pack, an index build, the derivation of
// the material table (from its first to its last operation on material.dbf), or
// the encryption (everything after it).
inline std::string phaseAt(const std::vector<Operation>& ops, std::size_t k) {
  std::size_t firstMaterial = ops.size(), lastMaterial = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (fs::path(ops[i].file).stem() != "material") continue;
    firstMaterial = std::min(firstMaterial, i);
    lastMaterial = i;
  }
  const fs::path file(ops[k].file);
  const std::string ext = file.extension().string();
  if (k > lastMaterial) return "encryption";
  if (k >= firstMaterial) return "derivation";
  if (ext == ".csv") return "CSV append";
  if (ext == ".txt") return "raw read";
  if (ext == ".ntx") return "index build";
  return "transfer";
}

// `count` operations (0-based) to interrupt a run at: three in each phase (at a
// quarter, the half and three quarters of its operations), the rest spread
// evenly over the whole run.
inline std::vector<std::size_t> interruptionPoints(const std::vector<Operation>& ops, std::size_t count) {
  std::map<std::string, std::vector<std::size_t>> byPhase;
  for (std::size_t k = 0; k < ops.size(); ++k) byPhase[phaseAt(ops, k)].push_back(k);
  std::vector<std::size_t> points;
  auto add = [&](std::size_t k) {
    if (points.size() < count && std::find(points.begin(), points.end(), k) == points.end()) points.push_back(k);
  };
  for (const auto& [phase, ks] : byPhase)
    for (std::size_t q = 1; q <= 3; ++q) add(ks[q * (ks.size() - 1) / 4]);
  for (std::size_t i = 0; points.size() < count && i < count; ++i) add((2 * i + 1) * ops.size() / (2 * count));
  std::sort(points.begin(), points.end());
  return points;
}
}  // namespace talvor::forked
