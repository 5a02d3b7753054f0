// The record of a certificate journal.
#include "serializer/radKymJournalRecord.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/radHexText.h"
#include "serializer/radKymFolderFiles.h"

using namespace radKymFolderFiles;

namespace radKymJournalRecord {

namespace {

// An earlier version's line naming the folder its changes were made in.
const char kFolderTag[] = "R";

// A record line's checksum: the first 8 bytes of the SHA-256 of its text.
std::string Checksum(const std::string& text) {
  Sha256 sha;
  sha.Add(text.data(), text.size());
  std::string digest;
  // A failed digest gives an empty checksum.
  if (!sha.Finish(digest)) return std::string();
  return radHexText::Encode(digest.substr(0, 8));
}

// An empty range is false, so "k", "12-" and "-4" fail wherever this is required.
bool Digits(const std::string& text, size_t from, size_t to) {
  return from < to && std::all_of(text.begin() + from, text.begin() + to, [](char c) { return c >= '0' && c <= '9'; });
}

std::string EncodeState(const radKymStoredState& state) {
  // "-" marks nothing stored; anything else is "i" followed by the encoded witness.
  return state.stored ? "i" + radHexText::Encode(state.witness) : "-";
}

bool DecodeState(const std::string& text, radKymStoredState& state) {
  // Reset first, so that "-" leaves a default state and a failed decode leaves no stale witness
  // flag.
  state = radKymStoredState();
  if (text == "-") return true;
  if (text.empty() || text[0] != 'i') return false;
  state.stored = true;
  return radHexText::Decode(text.substr(1), state.witness);
}

// "-" stands for an empty value, so that no encoded field is ever empty.
std::string OrDash(const std::string& hex) { return hex.empty() ? "-" : hex; }
std::string FromDash(const std::string& text) { return text == "-" ? std::string() : text; }

// Empty pieces are kept: "a,,b" gives three parts and "" gives one empty part, so fields[0] always
// exists for Parse.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    const size_t end = text.find(separator, at);
    parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return parts;
    at = end + 1;
  }
}

// A change's index: decimal digits only, the whole field.
bool DecodeIndex(const std::string& text, uint64_t& index) {
  // The digits check comes first because strtoull would otherwise accept a leading sign or blanks,
  // and "-1" would wrap to the largest value.
  if (!Digits(text, 0, text.size())) return false;
  errno = 0;
  char* end = nullptr;
  index = std::strtoull(text.c_str(), &end, 10);
  // ERANGE rejects a value past 2^64-1, such as "18446744073709551616".
  return errno == 0 && *end == '\0';
}

bool DecodeVoid(const std::vector<std::string>& fields, uint64_t& from, uint64_t& to) {
  // "V 5 3" is rejected, since from must not exceed to.
  return fields.size() == 3 && fields[0] == "V" && DecodeIndex(fields[1], from) && DecodeIndex(fields[2], to) &&
         from <= to;
}

bool DecodeEntry(const std::vector<std::string>& fields, radKymJournalEntry& entry) {
  // The fields in order are E, index, name, databases, before, after, kept, fileAfter.
  if (fields.size() != 8 || fields[0] != "E" || !DecodeIndex(fields[1], entry.index)) return false;
  if (!radHexText::Decode(fields[2], entry.change.name) || !IsPlainFileName(entry.change.name)) return false;
  entry.change.databases.clear();
  // "-" means no database. Otherwise each comma-separated name must decode to a non-empty text.
  if (fields[3] != "-") {
    for (const std::string& hex : Split(fields[3], ',')) {
      std::string database;
      if (!radHexText::Decode(hex, database) || database.empty()) return false;
      entry.change.databases.push_back(database);
    }
  }
  if (!DecodeState(fields[4], entry.change.before) || !DecodeState(fields[5], entry.change.after)) return false;
  if (fields[6] != "0" && fields[6] != "1") return false;
  entry.kept = fields[6] == "1";
  // "-" decodes to an empty fileAfter.
  return radHexText::Decode(FromDash(fields[7]), entry.fileAfter);
}

// A folder's birth as an earlier version's record writes it:
// "b<digits>.<digits>" or "g<digits>".
bool IsBirth(const std::string& text) {
  // Accepts "g7" and "b12.3". It rejects "b.3" and "b12." because of their empty digit runs, and
  // "b12" because it has no dot.
  if (text.size() < 2) return false;
  if (text[0] == 'g') return Digits(text, 1, text.size());
  const size_t dot = text.find('.');
  return text[0] == 'b' && dot != std::string::npos && Digits(text, 1, dot) && Digits(text, dot + 1, text.size());
}

bool Parse(const std::string& text, const char* header, std::vector<radKymJournalEntry>& entries,
           std::string& folder) {
  entries.clear();
  folder.clear();
  // Only an earlier version's record names its folder, once, before its
  // first change.
  bool folderLineAllowed = std::strcmp(header, kEarlierHeader) == 0;
  bool headerSeen = false;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    // A last line without its newline was cut by a kill and is passed over; anything before it
    // still counts.
    if (end == std::string::npos) break;
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t blank = line.rfind(' ');
    // The checksum covers everything before the last blank. A line without a blank, or with a
    // wrong sum, makes the whole record unreadable.
    if (blank == std::string::npos || Checksum(line.substr(0, blank)) != line.substr(blank + 1)) return false;
    const std::string body = line.substr(0, blank);
    // The first complete line must be exactly the expected header; every later line is a folder
    // line, a void or an entry.
    if (!headerSeen) {
      if (body != header) return false;
      headerSeen = true;
      continue;
    }
    const std::vector<std::string> fields = Split(body, ' ');
    if (fields[0] == kFolderTag) {
      uint64_t inode = 0;
      if (!folderLineAllowed || !entries.empty() || fields.size() < 2 || fields.size() > 3 ||
          !DecodeIndex(fields[1], inode) || (fields.size() == 3 && !IsBirth(fields[2])))
        return false;
      folderLineAllowed = false;
      // folder gets the whole rest after "R ", so "R 1234 g7" gives "1234 g7".
      folder = body.substr(std::strlen(kFolderTag) + 1);
      continue;
    }
    if (fields[0] == "V") {
      uint64_t from = 0;
      uint64_t to = 0;
      if (!DecodeVoid(fields, from, to)) return false;
      // A void drops only the entries already read in its range. With entries 1, 2 and 3, "V 2 3"
      // leaves 1, and entries read later stay.
      entries.erase(std::remove_if(entries.begin(), entries.end(),
                                   [&](const radKymJournalEntry& e) { return e.index >= from && e.index <= to; }),
                    entries.end());
      continue;
    }
    radKymJournalEntry entry;
    if (!DecodeEntry(fields, entry)) return false;
    entries.push_back(std::move(entry));
  }
  // Complete lines that held no valid header make the record unreadable.
  return headerSeen;
}

}  // namespace

const char kLockName[] = "lock";
const char kRecordName[] = "record";
const char kHeader[] = "radkym-certificate-journal 2";
const char kEarlierHeader[] = "radkym-certificate-journal 1";

// Change 5's kept file is "k5" and its new file "t5".
std::string KeptName(uint64_t index) { return "k" + std::to_string(index); }
std::string TempName(uint64_t index) { return "t" + std::to_string(index); }

bool IsJournalFileName(const std::string& name) {
  if (name == kLockName || name == kRecordName) return true;
  // "k07" passes, while "k" and "x5" do not.
  if (name.size() < 2 || (name[0] != 'k' && name[0] != 't')) return false;
  return Digits(name, 1, name.size());
}

bool IsJournalName(const std::string& name) {
  const size_t dash = name.find('-');
  return dash != std::string::npos && Digits(name, 0, dash) && Digits(name, dash + 1, name.size());
}

// This writes the line in the shape that Parse checks: the text, one blank, its checksum and a
// newline.
std::string Line(const std::string& text) { return text + " " + Checksum(text) + "\n"; }

std::string EncodeEntry(const radKymJournalEntry& entry) {
  std::string databases;
  for (const std::string& database : entry.change.databases)
    databases += (databases.empty() ? "" : ",") + radHexText::Encode(database);
  return "E " + std::to_string(entry.index) + " " + radHexText::Encode(entry.change.name) + " " +
         OrDash(databases) + " " + EncodeState(entry.change.before) + " " + EncodeState(entry.change.after) + " " +
         (entry.kept ? "1" : "0") + " " + OrDash(radHexText::Encode(entry.fileAfter));
}

std::string EncodeVoid(uint64_t from, uint64_t to) {
  return "V " + std::to_string(from) + " " + std::to_string(to);
}

bool Read(int journalFd, const char* header, std::vector<radKymJournalEntry>& entries, std::string& folder) {
  entries.clear();
  folder.clear();
  Fd record(::openat(journalFd, kRecordName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  // A missing record means an empty journal. A link named "record" fails to open with O_NOFOLLOW,
  // and so does any other error, which makes the read false.
  if (record.Get() < 0) return errno == ENOENT;
  struct stat info {};
  std::string text;
  if (::fstat(record.Get(), &info) != 0 || !S_ISREG(info.st_mode) || !ReadAll(record.Get(), text)) return false;
  // A record with no newline at all was cut before its header was whole, so it holds no change.
  return text.find('\n') == std::string::npos || Parse(text, header, entries, folder);
}

}  // namespace radKymJournalRecord
