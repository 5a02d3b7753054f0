// Scratch folders of the fuzz targets: one per target and run, under TMPDIR
// (/tmp when it is not set), removed when the run ends normally. A run that
// stops on a finding leaves its folder for a look.
#ifndef RADKYM_FUZZ_FUZZSCRATCH_H
#define RADKYM_FUZZ_FUZZSCRATCH_H

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The folders made so far, removed with all they hold at exit.
inline std::vector<std::string>& FuzzScratchFolders() {
  static std::vector<std::string>* folders = [] {
    std::atexit([] {
      for (const std::string& folder : FuzzScratchFolders())
        ::nftw(
            folder.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    });
    return new std::vector<std::string>();
  }();
  return *folders;
}

// A new folder "radkym-NAME-XXXXXX" under TMPDIR, with a trailing "/". No
// folder stops the run: a target without its files would fuzz nothing.
inline std::string FuzzScratchFolder(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/radkym-" + name + "-XXXXXX";
  if (::mkdtemp(&pattern[0]) == nullptr) {
    std::fprintf(stderr, "no scratch folder %s\n", pattern.c_str());
    std::abort();
  }
  FuzzScratchFolders().push_back(pattern);
  return pattern + "/";
}

#endif
