/*
 * Lists a memo file. It opens the file read-only, has dbt::listTexts gather the file size, the
 * next-free block and each text's block and length, and reads each text through MemoFile. It then
 * prints the size, the next-free block and every text escaped. The status is 1 for a file in use
 * or a damaged header, and 2 for a file that cannot be opened or read.
 */
#include "dbt_verb.h"

#include <cstdio>
#include <string>
#include <vector>

#include "rdd/file_system.h"
#include "text_output.h"
#include "rdd/memo_file.h"
#include "services/error.h"

namespace talvor {

int runDbtListing(const std::string& path, std::ostream& out) {
  std::unique_ptr<File> file = fileSystem().open(path, fmode::Read | fmode::ShareDenyNone);
  if (!file) {
    const int error = fileSystem().lastError();
    const bool inUse = error == 32 || error == 33;
    if (inUse)
      std::fprintf(stderr, "talvor-inspect: %s is in use by another process (OS code %d)\n", path.c_str(), error);
    else
      std::fprintf(stderr, "talvor-inspect: %s cannot be opened (%s)\n", path.c_str(), osErrorText(error).c_str());
    return inUse ? 1 : 2;
  }
  dbt::Listing listing;
  const bool read = dbt::listTexts(*file, listing);
  // The file's error is captured right after listTexts, before the text reads below.
  const int error = file->lastError();
  std::vector<std::string> texts;
  dbt::MemoFile memo(*file);
  for (const dbt::TextEntry& t : listing.texts) {
    std::string text;
    // An unreadable text is shown as empty instead of failing the listing.
    if (!memo.readText(t.block, text)) text.clear();
    texts.push_back(std::move(text));
  }
  file->close();
  if (!read) {
    out << path << ": cannot read (error " << error << ")\n";
    return 2;
  }
  // The block count rounds up, so a size one byte over a block counts as two blocks.
  const uint64_t blocks = (listing.fileSize + dbt::kBlockSize - 1) / dbt::kBlockSize;
  // The header is damaged when the file is shorter than one block, when the next free block is 0,
  // or when it points past the block just after the end. With 3 blocks, nextFree 4 passes and 5
  // does not.
  const bool damaged = listing.fileSize < dbt::kBlockSize || listing.nextFree == 0 || listing.nextFree > blocks + 1;
  out << path << "\n";
  out << "file size: " << listing.fileSize << " bytes (" << blocks << " blocks of " << dbt::kBlockSize << ")\n";
  out << "next free block: " << listing.nextFree << (damaged ? " (damaged header)" : "") << "\n";
  out << "texts: " << listing.texts.size() << "\n";
  for (std::size_t i = 0; i < listing.texts.size(); ++i)
    out << "block " << listing.texts[i].block << ": " << listing.texts[i].length << " bytes: " << escapedText(texts[i])
        << "\n";
  return damaged ? 1 : 0;
}

}  // namespace talvor
