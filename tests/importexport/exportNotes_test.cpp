// An export carries what the reads of its children recorded: it fails,
// naming the items, when a read left items out, and it notes each item shown
// only in part in a comment after its document, which an import passes by.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importExportFixture.h"
#include "importexport/radImportChunks.h"

namespace {

// Error documents start with this declaration; an export that succeeds answers the provider's text
// without it.
const std::string kDecl = "<?xml version = \"1.0\"?>";
const char kTooLarge[] = "Item is too large to be read whole";
const char kInPart[] = "Item is shown without part of what it holds";

TEST_F(ImportExportTest, AnExportCarriesWhatItsReadsLeftOutOrShowedInPart) {
  using Read = RecordingProvider::Read;
  // This is the read the provider is asked for when the request document names client "a".
  // childPath is the same read below "/cfg/" with its quotes escaped, as it appears in errSource.
  const std::string child = "clients/client[@name=\"a\"]/no_xmldirective";
  const std::string childPath = "/cfg/clients/client[@name=&quot;a&quot;]/no_xmldirective";
  // The note is an XML comment holding the Read record with success '1', ending in CRLF.
  const std::string inPartNote =
      "<!-- <Read success='1' type='Clients' id='y' Comment='Item is shown without part of what it holds'/> -->\r\n";
  struct Row {
    const char* name;
    std::string url;
    std::string body;
    std::string read;
    std::vector<Read> records;
    HRESULT hr;
    std::string answer;
  };
  // Records with success false make the answer an E_FAIL error document. It lists each such record
  // in record order, separated by a space, and leaves any in-part note out, as the third row
  // shows. With none left out, each in-part record adds its note after the document.
  const Row rows[] = {
      {"export all, nothing noted", "/ie/?export_uri=/cfg/clients&export_mode=all", "", "clients/", {}, S_OK,
       "<clients/>"},
      {"export all, an item left out", "/ie/?export_uri=/cfg/clients&export_mode=all", "", "clients/",
       {{false, "x", kTooLarge}}, E_FAIL,
       kDecl + "<exportResponse><error errMsg = \"the export leaves out items that could not be read: "
               "&lt;Read success=&apos;0&apos; type=&apos;Clients&apos; id=&apos;x&apos; "
               "Comment=&apos;Item is too large to be read whole&apos;/&gt;\" errSource = \"/cfg/clients/\"/>"
               "</exportResponse>"},
      {"export all, two left out and one in part", "/ie/?export_uri=/cfg/clients&export_mode=all", "", "clients/",
       {{false, "x", kTooLarge}, {true, "y", kInPart}, {false, "z", "cause"}}, E_FAIL,
       kDecl + "<exportResponse><error errMsg = \"the export leaves out items that could not be read: "
               "&lt;Read success=&apos;0&apos; type=&apos;Clients&apos; id=&apos;x&apos; "
               "Comment=&apos;Item is too large to be read whole&apos;/&gt; "
               "&lt;Read success=&apos;0&apos; type=&apos;Clients&apos; id=&apos;z&apos; "
               "Comment=&apos;cause&apos;/&gt;\" errSource = \"/cfg/clients/\"/></exportResponse>"},
      {"per child, an item left out", "/ie/?export_uri=/cfg/clients", "<r><client name='a'/></r>", child,
       {{false, "a", kTooLarge}}, E_FAIL,
       kDecl + "<exportResponse><error errMsg = \"the export leaves out items that could not be read: "
               "&lt;Read success=&apos;0&apos; type=&apos;Clients&apos; id=&apos;a&apos; "
               "Comment=&apos;Item is too large to be read whole&apos;/&gt;\" errSource = \"" + childPath +
               "\"/></exportResponse>"},
      {"export all, an item in part", "/ie/?export_uri=/cfg/clients&export_mode=all", "", "clients/",
       {{true, "y", kInPart}}, S_OK, "<clients/>" + inPartNote},
      // Only the comment of an item shown in part makes a note.
      {"export all, a read with another comment", "/ie/?export_uri=/cfg/clients&export_mode=all", "", "clients/",
       {{true, "y", "cached"}}, S_OK, "<clients/>"},
      {"per child, an item in part", "/ie/?export_uri=/cfg/clients", "<r><client name='a'/></r>", child,
       {{true, "y", kInPart}}, S_OK, kDecl + "<clients><client name=\"a\"/></clients>" + inPartNote},
      // Two hyphens would end the comment early.
      {"an id with hyphens", "/ie/?export_uri=/cfg/clients&export_mode=all", "", "clients/",
       {{true, "a--b-", kInPart}}, S_OK,
       "<clients/><!-- <Read success='1' type='Clients' id='a-&#45;b-' "
       "Comment='Item is shown without part of what it holds'/> -->\r\n"},
  };
  // Both reads get answers, but records are attached only to the row's read path, so the other
  // read records nothing.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    target.answers = {{"clients/", {S_OK, RecordingProvider::Answer::media, "<clients/>"}},
                      {child, {S_OK, RecordingProvider::Answer::media, "<client name=\"a\"/>"}}};
    target.readRecords = {{row.read, row.records}};
    const jixhostOutcome outcome = Post(row.url, row.body);
    EXPECT_EQ(row.hr, outcome.hr) << LastHandled();
    EXPECT_EQ(row.answer, outcome.body);
    // Whatever it says, the answer is one XML document.
    radImportChunks::DocumentTop top;
    std::string reason;
    // ReadDocument parses the body as one document top and fills reason on failure; the cast gives
    // it the body's bytes.
    EXPECT_TRUE(radImportChunks::ReadDocument(reinterpret_cast<const unsigned char*>(outcome.body.data()),
                                              static_cast<uint32_t>(outcome.body.size()), &top, &reason))
        << reason;
  }
}

}  // namespace
