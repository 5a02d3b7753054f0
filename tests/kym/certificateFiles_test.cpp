// The certificate folder that root and server certificates share: an id
// never takes or removes the other collection's file, a failed update of a
// whole collection puts every file of the folder back as it was (bytes,
// mode, the same file) or says that it could not, and a start settles what
// an update killed in the middle left.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "kym/CRadKymCertificateProvider.h"
#include "kymItemFixture.h"
#include "serializer/radKymCollectionCopy.h"
#include "serializer/radKymFileJournal.h"
#include "testSupport/testShell.h"

namespace {

const char kMappings[] =
    "<config>"
    "<server xml_name_inner='serverCertificate' xml_name_outer='serverCertificates'>"
    "<selectors><s kym_name='++Server-Certificates'/></selectors>"
    "<property_map kym_name='--Password' kym_type='to_be_encrypted' xml_name='cleartextPassword' "
    "is_attribute='false'/>"
    "<property_map kym_name='--Password' kym_type='encrypted' xml_name='encryptedPassword'/>"
    "<property_map kym_name='' kym_type='' xml_name='data'/>"
    "</server>"
    "<root xml_name_inner='rootCertificate' xml_name_outer='rootCertificates'>"
    "<selectors><s kym_name='Root-Certificates'/></selectors>"
    "<property_map kym_name='Description' kym_type='string' xml_name='description'/>"
    "<property_map kym_name='' kym_type='' xml_name='data'/>"
    "</root>"
    "</config>";

const char kServers[] = "++Server-Certificates";
const char kRoots[] = "Root-Certificates";

// What the read-back compares of a file, and whether it is the same file.
struct FileState {
  bool present = false;
  std::string bytes;
  mode_t mode = 0;
  ino_t inode = 0;
  bool operator==(const FileState& other) const {
    return present == other.present && bytes == other.bytes && mode == other.mode && inode == other.inode;
  }
};

std::ostream& operator<<(std::ostream& out, const FileState& state) {
  if (!state.present) return out << "(absent)";
  return out << state.bytes.size() << " bytes, mode " << std::oct << state.mode << std::dec << ", inode "
             << state.inode;
}

class CertificateFilesTest : public KymItemProviderTest<CRadKymCertificateProvider> {
 protected:
  void SetUp() override {
    KymItemProviderTest::SetUp();
    dir.Apply();
    ASSERT_EQ(0, ::mkdir(dir.Path("ROOT").c_str(), 0700));
  }
  void TearDown() override {
    host.StopAll();
    roots.Release();
    KymItemProviderTest::TearDown();
  }

  // Both collections started on one host, as a server runs them.
  void StartBoth() {
    host.Server()->SetConfigurationTree(StartedHostParse(kMappings));
    provider.Release();
    roots.Release();
    zepCreateInstance(&provider);
    ASSERT_EQ(S_OK, host.Start(static_cast<IZepInit*>(provider),
                               "<component><init resource_provider_uri='/serverCertificates/' "
                               "database_path='/config/server'/></component>"));
    zepCreateInstance(&roots);
    ASSERT_EQ(S_OK, host.Start(static_cast<IZepInit*>(roots),
                               "<component><init resource_provider_uri='/rootCertificates/' "
                               "database_path='/config/root'/></component>"));
  }

  // A server certificate "srv" and a root certificate "ca", stored with
  // their files, and an operator's file "notes" that no item names.
  void StoreExamples() {
    ASSERT_EQ(200, host.Put("/serverCertificates/?mode=add", Server("srv")).status);
    ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", Root("ca", "the root")).status);
    std::ofstream(dir.Path("ROOT/notes"), std::ios::binary) << "the operator's notes";
    ASSERT_EQ(0, ::chmod(dir.Path("ROOT/notes").c_str(), 0640));
    ASSERT_EQ(0, ::chmod(dir.Path("ROOT/ca").c_str(), 0644));
  }

  std::string Server(const std::string& id) const {
    return "<serverCertificate id='" + id + "' data='" + HexOf(modern) + "' cleartextPassword='secret'/>";
  }
  std::string Root(const std::string& id, const std::string& description = "") const {
    return "<rootCertificate id='" + id + "' description='" + description + "' data='" + HexOf(root) + "'/>";
  }
  static std::string Refused(const std::string& id) { return "<rootCertificate id='" + id + "' data='zz'/>"; }
  static std::string Roots(const std::string& records) { return "<rootCertificates>" + records + "</rootCertificates>"; }

  FileState File(const std::string& name) const {
    FileState state;
    struct stat info {};
    if (::lstat(dir.Path("ROOT/" + name).c_str(), &info) != 0) return state;
    state.present = true;
    state.bytes = dir.Read("ROOT/" + name);
    state.mode = info.st_mode;
    state.inode = info.st_ino;
    return state;
  }
  // Whether the folder holds a hidden name: a journal or a temporary file.
  bool HasOwnNames() const {
    return !testSupport::Shell("test -z \"$(ls -A '" + dir.Path("ROOT") + "' | grep '^\\.')\"");
  }

  TestPrivateDir dir;
  weltPtr<weltObject<CRadKymCertificateProvider>> roots;
  const std::string modern = TestData("server-modern.p12");
  const std::string root = TestData("root-ca.der");
};

TEST_F(CertificateFilesTest, AnIdNeverTakesTheOtherCollectionsFile) {
  StartBoth();
  StoreExamples();
  const std::string rootRefusal = CRadKymCertificateProvider::OtherOwnerText("srv", "/serverCertificates/");
  const std::string serverRefusal = CRadKymCertificateProvider::OtherOwnerText("ca", "/rootCertificates/");
  struct Row {
    const char* url;
    std::string body;
    int32_t status;
    std::string message;
  } rows[] = {
      {"/rootCertificates/?mode=add", Root("srv"), 403, rootRefusal},
      {"/rootCertificates/mode=replace&child=[@id='ca']", Root("srv"), 403, rootRefusal},
      {"/rootCertificates/?mode=merge_all", Roots(Root("srv")), 403, rootRefusal},
      {"/rootCertificates/?mode=merge_nooverwrite", Roots(Root("srv")), 403, rootRefusal},
      {"/rootCertificates/?mode=replace_all", Roots(Root("ca") + Root("srv")), 403, rootRefusal},
      {"/serverCertificates/?mode=add", Server("ca"), 403, serverRefusal},
  };
  const FileState server = File("srv");
  const FileState ca = File("ca");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    const jixhostOutcome outcome = host.Put(row.url, row.body);
    EXPECT_EQ(row.status, outcome.status) << outcome.message;
    EXPECT_NE(std::string::npos, outcome.message.find(row.message)) << outcome.message;
    EXPECT_EQ(server, File("srv"));
    EXPECT_EQ(ca, File("ca"));
    EXPECT_FALSE(exists(kRoots, "srv"));
    EXPECT_FALSE(exists(kServers, "ca"));
    EXPECT_TRUE(exists(kRoots, "ca"));
  }
}

TEST_F(CertificateFilesTest, NoDeletionRemovesAFileTheOtherCollectionNames) {
  StartBoth();
  StoreExamples();
  const FileState server = File("srv");
  struct Row {
    const char* url;
    std::string body;  // empty: none
  } rows[] = {
      {"/rootCertificates/?mode=replace_all", Roots(Root("ca"))},
      {"/rootCertificates/[@id='srv']", ""},
      {"/rootCertificates/?mode=delete_all", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    // A root item under the server certificate's id, as an older version
    // could store it.
    ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymAdd(kRoots, "srv", nullptr, nullptr));
    const jixhostOutcome outcome = row.body.empty() ? host.PutWithoutBody(row.url) : host.Put(row.url, row.body);
    EXPECT_EQ(200, outcome.status) << outcome.message;
    EXPECT_FALSE(exists(kRoots, "srv"));
    EXPECT_EQ(server, File("srv"));
  }
}

TEST_F(CertificateFilesTest, FailedReplaceAllPutsEveryFileBackAsItWas) {
  StartBoth();
  StoreExamples();
  ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", Root("second")).status);
  const char* const names[] = {"ca", "notes", "second", "srv", "new"};
  struct Row {
    const char* name;
    std::string body;
  } rows[] = {
      {"an operator's file overwritten, a new file, a file deleted",
       Roots(Root("ca", "changed") + Root("notes") + Root("new") + Refused("last"))},
      {"every item deleted but the refused one", Roots(Refused("ca"))},
      {"refused first", Roots(Refused("first") + Root("new"))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<FileState> before;
    for (const char* name : names) before.push_back(File(name));
    const jixhostOutcome outcome = host.Put("/rootCertificates/?mode=replace_all", row.body);
    EXPECT_EQ(403, outcome.status) << outcome.message;
    EXPECT_NE(std::string::npos, outcome.message.find(radKymCollectionCopy::kPutBackText)) << outcome.message;
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i], File(names[i])) << names[i];
    EXPECT_FALSE(HasOwnNames()) << "a journal or a temporary file was left";
  }
}

TEST_F(CertificateFilesTest, APutBackThatIsNotStoredIsToldAsNotPutBack) {
  StartBoth();
  StoreExamples();
  ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", Root("old", "the old one")).status);
  // The host answers every property write OK from now on and stores none:
  // "old", deleted by the update, comes back without its description.
  jixhostDropCall(jixhostCall::kymSetPropertyRaw);
  const jixhostOutcome outcome = host.Put("/rootCertificates/?mode=replace_all", Roots(Refused("ca")));
  EXPECT_EQ(500, outcome.status) << outcome.message;
  EXPECT_NE(std::string::npos, outcome.message.find(radKymCollectionCopy::kNotPutBackText)) << outcome.message;
  EXPECT_NE(std::string::npos, outcome.message.find("the item 'old' of Root-Certificates is not as it was kept"))
      << outcome.message;
}

TEST_F(CertificateFilesTest, AFileThatCannotBePutBackIsAnsweredWithItsCause) {
  StartBoth();
  StoreExamples();
  ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", Root("old")).status);
  struct Row {
    const char* name;
    const char* url;
    std::string body;
    const char* folderAt;  // the name that becomes a folder before the host renames the new item
    bool renameFails;
    std::string message;
  } rows[] = {
      {"a new certificate's file", "/rootCertificates/?mode=add", Root("fresh"), "fresh", true,
       "the new certificate file " + dir.Path("ROOT/fresh") + " cannot be removed (Is a directory)"},
      {"a file that the whole update deleted", "/rootCertificates/?mode=replace_all",
       Roots(Root("ca") + Refused("last")), "old", false,
       std::string(radKymCollectionCopy::kNotPutBackText) + " (the file '" + dir.Path("ROOT/old") +
           "' cannot be put back (Is a directory))"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string folder = dir.Path(std::string("ROOT/") + row.folderAt);
    jixhostBeforeCall(jixhostCall::kymRename, [folder] {
      ::unlink(folder.c_str());
      ::mkdir(folder.c_str(), 0700);
    });
    if (row.renameFails) jixhostFailCall(jixhostCall::kymRename);
    const jixhostOutcome outcome = host.Put(row.url, row.body);
    jixhostResetTesting();
    dir.Apply();
    EXPECT_EQ(500, outcome.status) << outcome.message;
    EXPECT_NE(std::string::npos, outcome.message.find(row.message)) << outcome.message;
  }
}

TEST_F(CertificateFilesTest, AStartSettlesWhatAKilledUpdateLeft) {
  StartBoth();
  StoreExamples();
  ASSERT_EQ(200, host.Put("/rootCertificates/?mode=add", Root("old")).status);
  host.StopAll();
  const char* const names[] = {"ca", "notes", "old", "srv"};
  std::vector<FileState> before;
  for (const char* name : names) before.push_back(File(name));

  // What an update killed in the middle leaves: its journal, no longer
  // locked, beside files it changed, removed and added; the database kept
  // none of it.
  radKymFolderJournal journal;
  std::vector<radKymKeptFile> kept;
  std::string why;
  ASSERT_EQ(radKymJournalOpening::opened, journal.Open(dir.Path("ROOT"), {kRoots}, kept, why)) << why;
  ASSERT_EQ(0, ::unlink(dir.Path("ROOT/old").c_str()));
  ASSERT_EQ(0, ::unlink(dir.Path("ROOT/ca").c_str()));
  std::ofstream(dir.Path("ROOT/ca"), std::ios::binary) << "the body's bytes";
  std::ofstream(dir.Path("ROOT/added"), std::ios::binary) << "a new certificate";
  std::ofstream(dir.Path("ROOT/written"), std::ios::binary) << "a certificate the database names";
  ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymAdd(kRoots, "written", nullptr, nullptr));
  journal.Close(false);
  ASSERT_TRUE(HasOwnNames());

  StartBoth();
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i], File(names[i])) << names[i];
  EXPECT_FALSE(File("added").present) << "a file that no item names stayed";
  EXPECT_TRUE(File("written").present) << "a file that an item names went";
  EXPECT_FALSE(HasOwnNames()) << "the journal stayed";
}

TEST_F(CertificateFilesTest, AStartSettlesTheJournalsOfSingleWritesNewestFirst) {
  StartBoth();
  StoreExamples();
  host.StopAll();
  const FileState ca = File("ca");
  const FileState notes = File("notes");
  const auto write = [this](const std::string& name, const std::string& bytes) {
    ::unlink(dir.Path("ROOT/" + name).c_str());
    std::ofstream(dir.Path("ROOT/" + name), std::ios::binary) << bytes;
  };
  // A whole update's journal, then two writes of "ca" inside it and a write
  // of a new certificate, each with its own journal, all left by a kill.
  std::vector<radKymKeptFile> kept;
  std::string why;
  radKymFolderJournal whole, first, second, fresh, named;
  ASSERT_EQ(radKymJournalOpening::opened, whole.Open(dir.Path("ROOT"), {kRoots}, kept, why)) << why;
  ASSERT_EQ(radKymJournalOpening::opened, first.OpenFor(dir.Path("ROOT"), {kRoots}, "ca", kept, why)) << why;
  write("ca", "the first write");
  ASSERT_EQ(radKymJournalOpening::opened, second.OpenFor(dir.Path("ROOT"), {kRoots}, "ca", kept, why)) << why;
  write("ca", "the second write");
  ASSERT_EQ(radKymJournalOpening::opened, fresh.OpenFor(dir.Path("ROOT"), {kRoots}, "fresh", kept, why)) << why;
  write("fresh", "a new certificate");
  // A write of one certificate whose item the database names: the item
  // was stored, the file goes with it.
  ASSERT_EQ(radKymJournalOpening::opened, named.OpenFor(dir.Path("ROOT"), {kRoots}, "named", kept, why)) << why;
  write("named", "a stored certificate");
  ASSERT_EQ(JIXLIB_KYM_OK, jixlib_kymAdd(kRoots, "named", nullptr, nullptr));
  write("notes", "changed beside a journal of one name");
  for (radKymFolderJournal* journal : {&whole, &first, &second, &fresh, &named}) journal->Close(false);

  StartBoth();
  EXPECT_EQ(ca, File("ca"));
  EXPECT_FALSE(File("fresh").present);
  EXPECT_EQ("a stored certificate", File("named").bytes);
  EXPECT_EQ(notes, File("notes")) << "the whole update's journal put the operator's file back";
  EXPECT_FALSE(HasOwnNames());
}

TEST_F(CertificateFilesTest, AJournalOfALiveUpdateOrOneNeverCompletedChangesNothing) {
  StartBoth();
  StoreExamples();
  host.StopAll();
  std::ofstream(dir.Path("ROOT/added"), std::ios::binary) << "written by the live update";
  radKymFolderJournal live;
  std::vector<radKymKeptFile> kept;
  std::string why;
  ASSERT_EQ(radKymJournalOpening::opened, live.Open(dir.Path("ROOT"), {kRoots}, kept, why)) << why;
  // A journal whose keeping never completed: its process died before the
  // update changed anything.
  ASSERT_TRUE(testSupport::Shell("mkdir -p '" + dir.Path("ROOT/.journal-1-1/files") + "' && touch '" +
                                 dir.Path("ROOT/.journal-1-1/lock") + "' && ln '" + dir.Path("ROOT/notes") + "' '" +
                                 dir.Path("ROOT/.journal-1-1/files/notes") + "'"));
  // One whose process died before it was locked.
  ASSERT_EQ(0, ::mkdir(dir.Path("ROOT/.journal-1-2").c_str(), 0700));
  ASSERT_EQ(0, ::unlink(dir.Path("ROOT/added").c_str()));
  std::ofstream(dir.Path("ROOT/added"), std::ios::binary) << "written by the live update, again";
  const FileState added = File("added");

  StartBoth();
  EXPECT_EQ(added, File("added")) << "a live update's file was settled";
  EXPECT_FALSE(dir.Exists("ROOT/.journal-1-1")) << "a journal that never completed stayed";
  EXPECT_FALSE(dir.Exists("ROOT/.journal-1-2")) << "a journal that was never locked stayed";
  live.Close(true);
  EXPECT_FALSE(HasOwnNames());
}

}  // namespace
