// The host stand-in's INI file reader: the file is read whole at each call,
// so a rewrite is seen by the next read.
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "host/jixlibPolicy.h"

namespace {

struct IniEntry {
  std::string key;
  std::string value;
  std::string line;  // as the file has it, without surrounding blanks
};

struct IniSection {
  std::string name;
  std::vector<IniEntry> entries;
};

std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

bool SameName(const std::string& x, const std::string& y) {
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    char a = x[i];
    char b = y[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// The sections of the file in file order, a repeated one only once (the
// first); none when the file cannot be read.
std::vector<IniSection> ReadIni(const char* path) {
  std::vector<IniSection> sections;
  if (path == nullptr) return sections;
  std::ifstream file(path, std::ios::binary);
  if (!file) return sections;
  IniSection* current = nullptr;
  bool repeated = false;
  std::string line;
  while (std::getline(file, line)) {
    const std::string text = Trimmed(line);
    if (text.empty() || text[0] == ';' || text[0] == '#') continue;
    if (text[0] == '[') {
      const size_t close = text.find(']');
      const std::string name = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      current = nullptr;
      repeated = false;
      for (IniSection& section : sections) {
        if (SameName(section.name, name)) repeated = true;
      }
      if (!repeated) {
        sections.push_back(IniSection{name, {}});
        current = &sections.back();
      }
      continue;
    }
    if (current == nullptr) continue;
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
      current->entries.push_back(IniEntry{text, std::string(), text});
    } else {
      current->entries.push_back(IniEntry{Trimmed(text.substr(0, equals)), Trimmed(text.substr(equals + 1)), text});
    }
  }
  return sections;
}

// Copies text into a buffer of size bytes, cut to fit with its NUL.
void CopyCut(const std::string& text, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return;
  const size_t count = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
}

// Writes the texts as a list of NUL-terminated texts with one more NUL,
// whole texts only; answers the bytes used.
uint32_t WriteList(const std::vector<std::string>& texts, char* buffer, uint32_t size, int32_t* truncated) {
  if (truncated != nullptr) *truncated = 0;
  if (buffer == nullptr || size == 0) {
    if (truncated != nullptr && !texts.empty()) *truncated = 1;
    return 0;
  }
  uint32_t used = 0;
  for (const std::string& text : texts) {
    // The text, its NUL and the list's final NUL must fit.
    if (text.size() + 2 > size - used) {
      if (truncated != nullptr) *truncated = 1;
      break;
    }
    std::memcpy(buffer + used, text.c_str(), text.size() + 1);
    used += static_cast<uint32_t>(text.size() + 1);
  }
  buffer[used] = '\0';
  return used + 1;
}

}  // namespace

struct jixlibIniHandle {
  std::vector<IniEntry> entries;
  size_t next = 0;
};

extern "C" jixlibIniHandle* jixlib_radOpenIniFile(const char* path, const char* section) {
  jixlibIniHandle* handle = new (std::nothrow) jixlibIniHandle;
  if (handle == nullptr || section == nullptr) return handle;
  for (IniSection& found : ReadIni(path)) {
    if (SameName(found.name, section)) {
      handle->entries = std::move(found.entries);
      break;
    }
  }
  return handle;
}

extern "C" int32_t jixlib_radGetNextProfileEntry(jixlibIniHandle* handle, char* key, char* value, uint32_t keySize,
                                                 uint32_t valueSize) {
  if (handle == nullptr || key == nullptr || value == nullptr || keySize == 0 || valueSize == 0) return 1;
  if (handle->next >= handle->entries.size()) return 1;
  const IniEntry& entry = handle->entries[handle->next++];
  CopyCut(entry.key, key, keySize);
  CopyCut(entry.value, value, valueSize);
  return 0;
}

extern "C" void jixlib_radCloseIniFile(jixlibIniHandle* handle) { delete handle; }

extern "C" uint32_t jixlib_radGetPrivateProfileSectionNames(char* buffer, uint32_t size, const char* path,
                                                            int32_t* truncated) {
  std::vector<std::string> names;
  for (const IniSection& section : ReadIni(path)) names.push_back(section.name);
  return WriteList(names, buffer, size, truncated);
}

extern "C" uint32_t jixlib_radGetPrivateProfileSection(const char* section, char* buffer, uint32_t size,
                                                       const char* path, int32_t* truncated) {
  std::vector<std::string> lines;
  if (section != nullptr) {
    for (const IniSection& found : ReadIni(path)) {
      if (!SameName(found.name, section)) continue;
      for (const IniEntry& entry : found.entries) lines.push_back(entry.line);
      break;
    }
  }
  return WriteList(lines, buffer, size, truncated);
}
