// The EAP options file: reading through the host, rewriting whole.
#include "jix/radJixEapOptionsFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "host/jixlib.h"
#include "host/jixlibPolicy.h"
#include "zep/zepException.h"

namespace {

// The host's buffers for one entry.
constexpr uint32_t kEntryBufferSize = 256;
static_assert(radJixEapOptions::kLongestValue == kEntryBufferSize - 2,
              "a value that fills the buffer cannot be told from a longer one the host cut");
// The first buffer for section names and entries; doubled while the host
// reports that its text did not fit.
constexpr uint32_t kListBufferSize = 4096;
// No INI file the server keeps comes near this; a host that never stops
// asking for more is refused rather than followed.
constexpr uint32_t kListBufferLimit = 1u << 28;

const char kBannerRule[] = "####################################################################";
const char kBannerEdited[] = "# This file has been edited by the JIX Administrator application.  #";
const char kBannerManual[] = "# Manual editing is not recommended.                               #";

// The new text is written to a file of its own beside the old one, named
// from this pattern, and then renamed over it.
const char kNewFilePattern[] = ".XXXXXX";
// The mode of a file that did not exist before, before the umask.
constexpr mode_t kNewFileMode = 0644;
const char kUnreadableFile[] =
    "The EAP options file exists but cannot be read, so its other sections cannot be kept; nothing was changed.";

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const char* x, const char* y) {
  for (; *x != '\0' && *y != '\0'; ++x, ++y) {
    if (LowerAscii(*x) != LowerAscii(*y)) return false;
  }
  return *x == *y;
}

// The value of a key that a reader takes. The host cuts a longer value to
// its buffer without a word, so one that fills it is refused rather than
// shown, or written back, by its start.
const char* Whole(const char* section, const char* key, const char* value) {
  if (std::strlen(value) <= radJixEapOptions::kLongestValue) return value;
  const std::string problem = std::string("The EAP option ") + key + " of section [" + section +
                              "] may be longer than the " + std::to_string(radJixEapOptions::kLongestValue) +
                              " characters a read holds.";
  ZEP_THROW(zepRangeException, problem.c_str());
}

// Walks the entries of a section: calls take(key, value) for each.
template <class Take>
void ReadSection(const char* section, Take take) {
  const std::string path = radJixEapOptions::EapIniFile();
  // Closed on every way out, a value that take refuses included.
  const std::unique_ptr<jixlibIniHandle, void (*)(jixlibIniHandle*)> handle(
      jixlib_radOpenIniFile(path.c_str(), section), jixlib_radCloseIniFile);
  if (!handle) return;
  char key[kEntryBufferSize];
  char value[kEntryBufferSize];
  while (jixlib_radGetNextProfileEntry(handle.get(), key, value, kEntryBufferSize, kEntryBufferSize) == 0) {
    // The host promises terminated texts; a last NUL keeps a faulty one
    // inside the buffers.
    key[kEntryBufferSize - 1] = '\0';
    value[kEntryBufferSize - 1] = '\0';
    take(key, value);
  }
}

// A list of NUL-terminated texts fetched from the host into a buffer that
// grows until the host reports that all of it fitted; the texts up to the
// first empty one or the reported length.
template <class Fetch>
std::vector<std::string> FetchList(Fetch fetch) {
  std::vector<char> buffer;
  uint32_t size = kListBufferSize;
  uint32_t used = 0;
  for (;;) {
    buffer.assign(size, '\0');
    int32_t truncated = 0;
    used = fetch(buffer.data(), size, &truncated);
    if (truncated == 0) break;
    if (size >= kListBufferLimit) ZEP_THROW(zepOutOfMemoryException, "the INI list does not fit any buffer");
    size *= 2;
  }
  if (used > size) used = size;
  std::vector<std::string> texts;
  uint32_t position = 0;
  while (position < used && buffer[position] != '\0') {
    uint32_t end = position;
    while (end < used && buffer[end] != '\0') ++end;
    texts.emplace_back(buffer.data() + position, end - position);
    position = end + 1;
  }
  return texts;
}

bool WriteAll(int descriptor, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<size_t>(count);
  }
  return true;
}

}  // namespace

namespace radJixEapOptions {

std::string EapIniFile() {
  const char* directory = jixlib_get_gszPrivateDir();
  return std::string(directory != nullptr ? directory : "") + kFileName;
}

bool ReadEapMethodSection(const std::string& method, EapMethodSettings& settings) {
  const char* section = method.c_str();
  ReadSection(section, [&](const char* key, const char* value) {
    if (EqualIgnoringCase(key, kEapOnly)) {
      settings.eapOnly = Whole(section, key, value);
    } else if (EqualIgnoringCase(key, kFirstHandleViaAutoEap)) {
      settings.firstHandleViaAutoEap = Whole(section, key, value);
    } else if (EqualIgnoringCase(key, kEapType)) {
      settings.eapType = Whole(section, key, value);
    } else if (EqualIgnoringCase(key, kAvailableEapOnlyValues)) {
      settings.availableEapOnlyValues = Whole(section, key, value);
    } else if (EqualIgnoringCase(key, kAvailableAutoEapValues)) {
      settings.availableAutoEapValues = Whole(section, key, value);
    } else if (EqualIgnoringCase(key, kAvailableEapTypes)) {
      settings.availableEapTypes = Whole(section, key, value);
    }
  });
  return true;
}

bool ReadEapDefaultMethods(EapDefaultMethods& defaults) {
  ReadSection(kDefaultMethodsSection, [&](const char* key, const char* value) {
    if (std::strcmp(key, kAvailableEapOnlyValues) == 0) {
      defaults.availableEapOnlyValues = Whole(kDefaultMethodsSection, key, value);
    } else if (std::strcmp(key, kAvailableAutoEapValues) == 0) {
      defaults.availableAutoEapValues = Whole(kDefaultMethodsSection, key, value);
    } else if (std::strcmp(key, kAvailableEapTypes) == 0) {
      defaults.availableEapTypes = Whole(kDefaultMethodsSection, key, value);
    }
  });
  return true;
}

}  // namespace radJixEapOptions

void EapIniText::AppendLine(const std::string& line) {
  text += line;
  text += '\n';
}

void EapIniText::AppendBanner() {
  AppendLine(kBannerRule);
  AppendLine(kBannerEdited);
  AppendLine(kBannerManual);
  AppendLine(kBannerRule);
  AppendEmptyLine();
}

void EapIniText::AppendSection(const std::string& name) { AppendLine("[" + name + "]"); }

void EapIniText::AppendKey(const char* key, const std::string& value) { AppendLine(std::string(key) + "=" + value); }

void EapIniText::AppendEmptyLine() { AppendLine(std::string()); }

void EapIniText::AppendOtherSections(const std::vector<std::string>& writtenMethods) {
  const std::string path = radJixEapOptions::EapIniFile();
  // The host reads a file it cannot open as one without sections, which
  // would drop them all from the rewrite. Only a missing file may be
  // written anew.
  const int probe = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (probe >= 0) {
    ::close(probe);
  } else if (errno != ENOENT) {
    ZEP_THROW(zepRunTimeException, kUnreadableFile);
  }
  const std::vector<std::string> names = FetchList([&](char* buffer, uint32_t size, int32_t* truncated) {
    return jixlib_radGetPrivateProfileSectionNames(buffer, size, path.c_str(), truncated);
  });
  for (const std::string& name : names) {
    bool written = false;
    for (const std::string& method : writtenMethods) {
      if (EqualIgnoringCase(name.c_str(), method.c_str())) written = true;
    }
    if (written) continue;
    const std::vector<std::string> entries = FetchList([&](char* buffer, uint32_t size, int32_t* truncated) {
      return jixlib_radGetPrivateProfileSection(name.c_str(), buffer, size, path.c_str(), truncated);
    });
    AppendSection(name);
    for (const std::string& entry : entries) AppendLine(entry);
    AppendEmptyLine();
  }
}

bool EapIniText::Write() const {
  const std::string path = radJixEapOptions::EapIniFile();
  // A name of its own: two rewrites at once, or one that a crash left
  // behind, never share or reuse a file.
  std::string newPath = path + kNewFilePattern;
  const int descriptor = ::mkstemp(&newPath[0]);
  if (descriptor < 0) return false;
  // The old file's mode is kept; a new file gets the usual one.
  struct stat old;
  mode_t mode = kNewFileMode;
  if (::stat(path.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  // On disk before it takes the name, so a crash leaves the old file or the
  // whole new one.
  const bool written = ::fchmod(descriptor, mode) == 0 && WriteAll(descriptor, text) && ::fsync(descriptor) == 0;
  const bool closed = ::close(descriptor) == 0;
  if (!written || !closed || std::rename(newPath.c_str(), path.c_str()) != 0) {
    ::unlink(newPath.c_str());
    return false;
  }
  // The rename itself reaches the disk with its folder.
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
  return true;
}
