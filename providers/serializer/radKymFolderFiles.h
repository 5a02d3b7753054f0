// Plain file helpers that the certificate folder's judge and its journal
// share: descriptors closed when they go, digests, whole reads and writes,
// a folder's names, and the folders' own names.
#ifndef SERIALIZER_RADKYMFOLDERFILES_H
#define SERIALIZER_RADKYMFOLDERFILES_H

#include <openssl/evp.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace radKymFolderFiles {

// The certificate folder of a private directory.
extern const char kRootFolder[];
// The journals' folder in "ROOT": a name holding "..", which no version
// took as an id, so that no item, stored now or before, bears it.
extern const char kJournalsName[];
// Where the version before kept its journals in "ROOT": a name that an
// item stored before that may bear (see radKymFileJournal::IsReservedName).
extern const char kEarlierJournalsName[];
// Beside "ROOT" in the private directory: where earlier versions kept their
// journals.
extern const char kJournalFolder[];
// What a witness of a file's bytes starts with, and the witness of no file.
extern const char kWitnessPrefix[];
extern const char kNoFile[];

std::string RootOf(const std::string& privateDir);
// Which journals' folder `path` is, as the private folder holds it
// ("ROOT/..journals", "ROOT/.journals" or ".ROOT-journal"; else its last
// name): a cause names it so, since its path may be cut.
std::string JournalsWithin(const std::string& path);

// Whether an item's id may name a file of the certificate folder: one plain
// name, holding no ".." anywhere, so that no id, whatever stored it, names
// the journals' folder or a path outside.
bool IsPlainFileName(const std::string& name);

// A descriptor closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void Reset(int fd = -1);
  int Get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Add(const void* data, size_t length);
  // The digest's bytes; false when OpenSSL failed.
  bool Finish(std::string& digest);

 private:
  EVP_MD_CTX* context_;
  bool ok_;
};

// SHA-256 of what the descriptor reads from its position on.
bool DigestOf(int fd, std::string& digest);
bool ReadAll(int fd, std::string& text);
bool WriteAll(int fd, const void* data, size_t length);
// The names of a folder opened as fd, "." and ".." left out, sorted.
bool NamesIn(int fd, std::vector<std::string>& names);
// Whether the folder opened as fd holds any name but "." and "..", read
// until the first; false, with errno, when it cannot be read.
bool HoldsAnyName(int fd, bool& any);
// The declaration is an empty regular file under its exact name: a folder,
// a link or a file with text under that name declares nothing.
bool IsDeclaration(int fd, const char* name);

}  // namespace radKymFolderFiles

#endif
