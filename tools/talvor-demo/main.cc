// talvor-demo DIR [--rows N] [--seed S] [--force]: writes a complete demo data
// set into DIR: every table of the quoting application's data set (empty) and
// every SAP export file, deterministic for a seed. N scales the material and
// price files. A folder that already holds tables is refused without --force.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/version.h"
#include "demo_exports.h"
#include "demo_library_tables.h"
#include "demo_tables.h"

namespace {

constexpr const char* kUsage = "usage: talvor-demo DIR [--rows N] [--seed S] [--force]\n";

constexpr const char* kHelp =
    "\n"
    "Writes a demo data set of the Talvor quoting application into DIR (created\n"
    "when missing): every table of the data set, empty, and every SAP export the\n"
    "import reads, with CR LF lines and a header line. The same seed gives the same\n"
    "files. Run talvor-import in DIR afterwards.\n"
    "\n"
    "  --rows N    material rows (default 200); the price and kit files grow with it\n"
    "  --seed S    seed of the generated values (default 1)\n"
    "  --force     write into a folder that already holds tables (they are replaced)\n"
    "  --help      this text;  --version  the version\n"
    "\n"
    "Exit status: 0 written; 1 the folder cannot be written or holds tables\n"
    "(without --force); 2 usage error.\n";

// Prints the problem and then the usage line, and gives exit status 2.
int usage(const std::string& problem) {
  std::fprintf(stderr, "talvor-demo: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

// Accepts a decimal number of 0 or more with nothing after it. "12x", "-3", "" and out-of-range
// values (caught through errno) are all rejected.
bool parseNumber(const char* text, long long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtoll(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && out >= 0;
}

// The first table (.dbf, any case) found in the folder, or "".
std::string firstTableIn(const std::string& dir) {
  std::error_code ec;
  // With the error_code overload, an unreadable folder yields no entries instead of throwing, so
  // it counts as holding no tables.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string ext = entry.path().extension().string();
    // The extension is lower-cased so that PARTS.DBF counts as a table too.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".dbf") return entry.path().filename().string();
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (talvor::printHelpOrVersion(argc, argv, "talvor-demo", (std::string(kUsage) + kHelp).c_str())) return 0;
  std::string dir;
  bool force = false;
  talvor::demo::ExportOptions options;
  // All arguments are read in one pass. Options may come before or after the folder, and --rows
  // and --seed consume the following argument.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--force") {
      force = true;
    } else if (arg == "--rows" || arg == "--seed") {
      long long n = 0;
      if (i + 1 >= argc) return usage(std::string(arg) + " needs a number");
      if (!parseNumber(argv[i + 1], n))
        return usage(std::string(arg) + " takes a whole number of 0 or more, not '" + argv[i + 1] + "'");
      if (arg == "--rows")
        options.rows = n;
      else
        options.seed = static_cast<unsigned long long>(n);
      ++i;
    } else if (arg.starts_with("-")) {
      return usage("unknown option '" + std::string(arg) + "'");
    } else if (dir.empty()) {
      dir = arg;
    } else {
      return usage("one folder only ('" + dir + "' and '" + std::string(arg) + "')");
    }
  }
  if (dir.empty()) return usage("no folder given");
  // An existing folder is accepted through EEXIST; any other mkdir failure gives status 1.
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "talvor-demo: cannot create %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  // Only a .dbf file triggers the refusal; other files in the folder do not.
  if (const std::string table = firstTableIn(dir); !table.empty() && !force) {
    std::fprintf(stderr,
                 "talvor-demo: %s already holds tables (%s); nothing was written. Use --force to replace them.\n",
                 dir.c_str(), table.c_str());
    return 1;
  }
  // The three writers run in this order, and the || chain stops at the first one that returns
  // false.
  if (!talvor::demo::createDemoTables(dir) || !talvor::demo::createLibraryTables(dir) ||
      !talvor::demo::writeDemoExports(dir, options))
    return 1;
  std::printf("Demo data set with %lld material rows written to %s\n", static_cast<long long>(options.rows),
              dir.c_str());
  return 0;
}
