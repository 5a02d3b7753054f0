// The one reader of read-access records: what it takes for a record of an
// item left out or shown in part, and what it takes for no record at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/CRadJixResultObject.h"
#include "welt/weltObject.h"
#include "welt/weltPtr.h"
#include "zep/zepCoCreate.h"

namespace {

using Kind = radReadRecordKind;

// A copy of each record's kind and text, so expectations can be written as brace lists.
struct Found {
  Kind kind;
  std::string text;
};

std::vector<Found> Flattened(const std::vector<radReadRecord>& records) {
  std::vector<Found> found;
  for (const radReadRecord& record : records) found.push_back({record.kind, record.text});
  return found;
}

// The trailing "?" covers a kind value outside the listed enumerators.
std::string KindName(Kind kind) {
  switch (kind) {
    case Kind::read: return "read";
    case Kind::leftOut: return "leftOut";
    case Kind::shownInPart: return "shownInPart";
  }
  return "?";
}

// One line per record, so a failing comparison shows both order and kind.
std::string Listed(const std::vector<Found>& found) {
  std::string text;
  for (const Found& one : found) text += KindName(one.kind) + " " + one.text + "\n";
  return text;
}

const std::string kLeft = "<Read success='0' type='t' id='x'/>";
// The cause in Comment does not change the kind: a success of 0 is leftOut either way.
const std::string kLeftWithCause = "<Read success='0' type='t' id='x' Comment='Item is too large to be read whole'/>";
// Only this exact Comment text, with a success of 1, gives shownInPart.
const std::string kInPart = "<Read success='1' type='t' id='y' Comment='Item is shown without part of what it holds'/>";
const std::string kOtherComment = "<Read success='1' type='t' id='y' Comment='read from the cache'/>";
const std::string kWhole = "<Read success='1' type='t' id='z'/>";

// A record counts only on a line that is exactly <comment>, the record and </comment>, as the rows
// below show.
std::string Line(const std::string& record) { return "<comment>" + record + "</comment>\n"; }

// A line is taken only when it holds one record with these rules: attributes in the order success,
// type, id, then an optional Comment; single blanks; a success of 0 or 1; and the element closed
// with "/>". Any other line, text around the record included, yields no record. A Comment that
// merely starts with the shown-in-part words reads as whole.
TEST(ReadRecords, OnlyAWholeRecordLineCounts) {
  struct Row {
    const char* name;
    std::string rendered;
    std::vector<Found> expected;
  };
  const Row rows[] = {
      {"nothing rendered", "", {}},
      {"left out", Line(kLeft), {{Kind::leftOut, kLeft}}},
      {"left out with its cause", Line(kLeftWithCause), {{Kind::leftOut, kLeftWithCause}}},
      {"shown in part", Line(kInPart), {{Kind::shownInPart, kInPart}}},
      {"read whole", Line(kWhole), {{Kind::read, kWhole}}},
      {"read with another comment is read whole", Line(kOtherComment), {{Kind::read, kOtherComment}}},
      {"a comment that only begins with the words of one shown in part",
       Line("<Read success='1' type='t' id='y' Comment='Item is shown without part of what it holds, twice'/>"),
       {{Kind::read,
         "<Read success='1' type='t' id='y' Comment='Item is shown without part of what it holds, twice'/>"}}},
      {"the last line without its line feed", "<comment>" + kLeft + "</comment>", {{Kind::leftOut, kLeft}}},
      {"in order, between other records",
       Line(kInPart) + "<comment><result>200 OK</result></comment>\n" + Line(kLeft) + Line(kWhole),
       {{Kind::shownInPart, kInPart}, {Kind::leftOut, kLeft}, {Kind::read, kWhole}}},
      {"text before the record", "<comment>note " + kLeft + "</comment>\n", {}},
      {"text after the record", "<comment>" + kLeft + " and more</comment>\n", {}},
      {"two records on one line", "<comment>" + kLeft + kLeft + "</comment>\n", {}},
      {"not a comment", "<readEvent object='k'>" + kLeft + "</readEvent>\n", {}},
      {"a comment inside a comment", Line(Line(kLeft).substr(0, Line(kLeft).size() - 1)), {}},
      {"a success other than 0 or 1", Line("<Read success='2' type='t' id='x'/>"), {}},
      {"no id", Line("<Read success='0' type='t'/>"), {}},
      {"attributes out of order", Line("<Read success='0' id='x' type='t'/>"), {}},
      {"an unknown attribute", Line("<Read success='0' type='t' id='x' cause='c'/>"), {}},
      {"a value that is not closed", Line("<Read success='0' type='t' id='x/>"), {}},
      {"no end of the element", Line("<Read success='0' type='t' id='x'>"), {}},
      {"a blank more", Line("<Read  success='0' type='t' id='x'/>"), {}},
  };
  for (const Row& row : rows) {
    const std::vector<Found> found = Flattened(ReadRecords(row.rendered));
    EXPECT_EQ(Listed(row.expected), Listed(found)) << row.name << ": [" << row.rendered << "]";
  }
}

// Records are written through AuditReadAccess and read back from the same object.
TEST(ReadRecords, WhatTheWriterWritesIsReadBackAsWritten) {
  struct Row {
    bool success;
    const char* id;
    const char* comment;
    Kind kind;
    std::string text;
  };
  const Row rows[] = {
      {false, "x", nullptr, Kind::leftOut, "<Read success='0' type='t' id='x'/>"},
      {true, "y", szShownInPart, Kind::shownInPart,
       "<Read success='1' type='t' id='y' Comment='Item is shown without part of what it holds'/>"},
      {true, "z", "cached", Kind::read, "<Read success='1' type='t' id='z' Comment='cached'/>"},
      // An id that spells a record of its own stays one value.
      {true, "'/>\n<comment><Read success='0' type='t' id='w'/></comment>", nullptr, Kind::read,
       "<Read success='1' type='t' id='&apos;/&gt;%0a&lt;comment&gt;&lt;Read success=&apos;0&apos; type=&apos;t&apos; "
       "id=&apos;w&apos;/&gt;&lt;/comment&gt;'/>"},
      {false, "v", "a cause with ' and \n", Kind::leftOut,
       "<Read success='0' type='t' id='v' Comment='a cause with &apos; and %0a'/>"},
  };
  for (const Row& row : rows) {
    // A fresh result object per row, so only that row's record is in it.
    weltPtr<weltObject<CRadJixResultObject>> answer;
    zepCreateInstance(&answer);
    IUnknown* audited = static_cast<IZepAuditLog*>(answer);
    AuditReadAccess(audited, row.success, "t", row.id, row.comment);
    const std::vector<Found> expected{{row.kind, row.text}};
    EXPECT_EQ(Listed(expected), Listed(Flattened(ReadRecordsOf(audited)))) << row.id;
    std::string first;
    // The answer counts as whole only when the record is read. Otherwise first receives the text
    // of that row's single record.
    EXPECT_EQ(row.kind == Kind::read, ReadAnswerIsWhole(audited, &first)) << row.id;
    EXPECT_EQ(row.kind == Kind::read ? "" : row.text, first) << row.id;
  }
  EXPECT_TRUE(ReadRecordsOf(nullptr).empty());
  // A null answer has no records and counts as whole, and a null first pointer is accepted.
  EXPECT_TRUE(ReadAnswerIsWhole(nullptr, nullptr));
}

}  // namespace
