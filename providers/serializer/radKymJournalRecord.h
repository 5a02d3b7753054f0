// The record of a certificate journal: its names, its lines (each with a
// checksum) and the one reader of a record.
#ifndef SERIALIZER_RADKYMJOURNALRECORD_H
#define SERIALIZER_RADKYMJOURNALRECORD_H

#include <cstdint>
#include <string>
#include <vector>

#include "serializer/radKymFileJournal.h"

namespace radKymJournalRecord {

// A journal is a folder "<pid>-<n>" holding "lock" (locked while its
// process lives), "record", "k<i>" (the file that change i replaced) and
// "t<i>" (the new file of change i until it takes its name).
extern const char kLockName[];
extern const char kRecordName[];
std::string KeptName(uint64_t index);
std::string TempName(uint64_t index);
// A name that a journal gives its own files.
bool IsJournalFileName(const std::string& name);
// A journal's folder name: "<pid>-<n>".
bool IsJournalName(const std::string& name);

// The first line of a record. A journal in the certificate folder writes
// the current header and nothing else about its folder: it lies in it. A
// journal of an earlier version, beside the folder, begins with the
// earlier header, and may name its folder on the next line.
extern const char kHeader[];
extern const char kEarlierHeader[];

// A line of the record: its text and its checksum.
std::string Line(const std::string& text);
std::string EncodeEntry(const radKymJournalEntry& entry);
// The line that voids the changes from..to: the database holds what they
// replaced, and their files are back.
std::string EncodeVoid(uint64_t from, uint64_t to);

// The live changes of the record of the journal opened as `journalFd`
// whose header is `header`: every complete line checked, a last line cut
// by a kill passed over (its change was never made), voided changes
// dropped. `folder` gets what an earlier version's record names its folder
// by (empty: nothing). A journal without a record holds no change, and so
// does one whose making a kill cut before its header was whole. False for
// a record of another shape or version.
bool Read(int journalFd, const char* header, std::vector<radKymJournalEntry>& entries, std::string& folder);

}  // namespace radKymJournalRecord

#endif
