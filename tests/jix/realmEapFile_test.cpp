// The EAP options file: its readers through the host's INI functions and
// its rewrite.
#include "jix/radJixEapOptionsFile.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "host/jixlibPolicy.h"
#include "realmFixture.h"
#include "zep/zepException.h"

namespace {

// The exact banner each rewrite puts first: four lines of hashes and text, then an empty line; the
// expectations below compare whole files, so it must match byte for byte.
const char kBanner[] =
    "####################################################################\n"
    "# This file has been edited by the JIX Administrator application.  #\n"
    "# Manual editing is not recommended.                               #\n"
    "####################################################################\n"
    "\n";

// Uses the shared fixture as it is: no provider runs unless a test starts one, so most tests call
// the file's readers and writer directly on the file in the fixture's own private directory.
class RealmEapFileTest : public RealmTest {};

TEST_F(RealmEapFileTest, ThePathIsThePrivateDirectoryAndTheFileName) {
  EXPECT_EQ(directory + "eap.ini", radJixEapOptions::EapIniFile());
  // Once the host's call for the private directory fails, the path falls back to the bare file
  // name.
  jixhostFailCall(jixhostCall::get_gszPrivateDir);
  EXPECT_EQ("eap.ini", radJixEapOptions::EapIniFile());
}

// The section is found without regard to case ("m" finds [M]), and so is "eap-only", with the
// blanks around '=' dropped. Of two EAP-Type lines the later one wins ("c"). A key the section
// lacks leaves its field as it was ("kept", "").
TEST_F(RealmEapFileTest, ReadersFillOnlyTheKeysTheSectionHolds) {
  WriteEapIni(
      "[M]\neap-only = 1\nEAP-Type=a,b\nEAP-Type=c\nOther=x\n"
      "[defaultMethods]\nAvailable-EAP-Only-Values=0,1\navailable-eap-types=X\nAvailable-Auto-EAP-Values=1\n");
  EapMethodSettings settings;
  settings.firstHandleViaAutoEap = "kept";
  EXPECT_TRUE(radJixEapOptions::ReadEapMethodSection("m", settings));
  EXPECT_EQ("1", settings.eapOnly);
  EXPECT_EQ("kept", settings.firstHandleViaAutoEap);
  EXPECT_EQ("c", settings.eapType);
  EXPECT_EQ("", settings.availableEapTypes);

  EapDefaultMethods defaults;
  defaults.availableEapTypes = "kept";
  // Here the lowercase "available-eap-types" is not taken, so that field keeps "kept" while the
  // other two are filled.
  EXPECT_TRUE(radJixEapOptions::ReadEapDefaultMethods(defaults));
  EXPECT_EQ("0,1", defaults.availableEapOnlyValues);
  EXPECT_EQ("1", defaults.availableAutoEapValues);
  EXPECT_EQ("kept", defaults.availableEapTypes);

  // A missing file changes nothing.
  ::unlink(EapIniPath().c_str());
  EapMethodSettings untouched;
  untouched.eapOnly = "x";
  // The return value is not checked; only the untouched field matters.
  radJixEapOptions::ReadEapMethodSection("M", untouched);
  EXPECT_EQ("x", untouched.eapOnly);
}

// The host reads an entry into buffers of 256 bytes and cuts a longer one
// without a word: a value that fills the buffer is refused, naming it,
// rather than taken by its start. Keys that the readers do not take are
// never refused.
TEST_F(RealmEapFileTest, ReadersTakeAValueWholeOrRefuseIt) {
  // 254 characters are taken in both sections, while 255 or 400 are refused. A long key the
  // readers do not take (Other, 400 characters) is skipped. The refusal names the key as it is
  // written in the file ("eap-type" or "EAP-Type").
  const struct Row {
    std::string file;
    std::string taken;    // EAP-Type of M and Available-EAP-Types of the defaults
    std::string refusal;  // empty when both readers take the values
  } rows[] = {
      {"[M]\nEAP-Type=" + std::string(254, 't') + "\n[defaultMethods]\nAvailable-EAP-Types=" + std::string(254, 't') +
           "\n",
       std::string(254, 't'), ""},
      {"[M]\nOther=" + std::string(400, 'o') + "\nEAP-Type=t\n[defaultMethods]\nother=" + std::string(400, 'o') +
           "\nAvailable-EAP-Types=t\n",
       "t", ""},
      {"[M]\neap-type=" + std::string(255, 't') + "\n[defaultMethods]\nAvailable-EAP-Types=" + std::string(255, 't') +
           "\n",
       "", "The EAP option eap-type of section [M] may be longer than the 254 characters a read holds."},
      {"[M]\nEAP-Type=" + std::string(400, 't') + "\n[defaultMethods]\nAvailable-EAP-Types=" + std::string(400, 't') +
           "\n",
       "", "The EAP option EAP-Type of section [M] may be longer than the 254 characters a read holds."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file.substr(0, 40));
    WriteEapIni(row.file);
    EapMethodSettings settings;
    EapDefaultMethods defaults;
    if (row.refusal.empty()) {
      EXPECT_TRUE(radJixEapOptions::ReadEapMethodSection("M", settings));
      EXPECT_TRUE(radJixEapOptions::ReadEapDefaultMethods(defaults));
      EXPECT_EQ(row.taken, settings.eapType);
      EXPECT_EQ(row.taken, defaults.availableEapTypes);
      continue;
    }
    // A refused read throws zepRangeException; if it returns instead, ADD_FAILURE records the
    // value as taken.
    try {
      radJixEapOptions::ReadEapMethodSection("M", settings);
      ADD_FAILURE() << "the method's value was taken";
    } catch (const zepRangeException& refused) {
      EXPECT_EQ(row.refusal, refused.GetMessage());
    }
    try {
      radJixEapOptions::ReadEapDefaultMethods(defaults);
      ADD_FAILURE() << "the default value was taken";
    } catch (const zepRangeException& refused) {
      // Only the part after the key name is checked, since the key name differs from row to row.
      EXPECT_NE(std::string::npos, std::string(refused.GetMessage()).find("of section [defaultMethods] may be longer"))
          << refused.GetMessage();
    }
  }
}

// Sections named in AppendOtherSections are left out of the copy, matched without regard to case
// ("a" drops [A]). The old comment line is dropped, while [defaultMethods], the 600-key [Big] with
// its " = " spacing, and [B] are copied. Each section is followed by one empty line.
TEST_F(RealmEapFileTest, ARewriteDropsTheWrittenMethodsAndCopiesTheOthersWhole) {
  std::string big = "[Big]\n";
  std::string bigCopy = "[Big]\n";
  for (int i = 0; i < 600; ++i) {
    big += "key" + std::to_string(i) + " = value" + std::to_string(i) + "\n";
    bigCopy += "key" + std::to_string(i) + " = value" + std::to_string(i) + "\n";
  }
  WriteEapIni("# old banner\n[A]\nEAP-Only=1\n\n[defaultMethods]\nAvailable-EAP-Types=X\n" + big + "[B]\nk=v\n");
  EapIniText text;
  text.AppendBanner();
  text.AppendSection("a");
  text.AppendKey("EAP-Only", "");
  text.AppendEmptyLine();
  text.AppendOtherSections({"a"});
  ASSERT_TRUE(text.Write());
  EXPECT_EQ(std::string(kBanner) + "[a]\nEAP-Only=\n\n[defaultMethods]\nAvailable-EAP-Types=X\n\n" + bigCopy +
                "\n[B]\nk=v\n\n",
            ReadEapIni());
}

// With no methods configured and no file on disk, putting one inactive method creates the file. It
// holds the banner and a single [X] section, whose two flags are written as "false" and whose four
// lists are empty.
TEST_F(RealmEapFileTest, AMissingFileIsCreatedWithTheMethodSectionsOnly) {
  jixhostSetAuthMethods({}, {});
  weltPtr<IUnknown> provider = StartRealm();
  ASSERT_TRUE(!!provider);
  ASSERT_EQ(200, host.Put("/realm/realm[@id='default']/authenticationMethods",
                          "<realm><authenticationMethod name='X' active='false' order='0'><eapMethods/></authenticationMethod>"
                          "</realm>")
                     .status);
  // Five banner lines, the section line, six keys and an empty line.
  EXPECT_EQ(std::string(kBanner) +
                "[X]\nEAP-Only=false\nFirst-Handle-Via-Auto-EAP=false\nEAP-Type=\nAvailable-EAP-Only-Values=\n"
                "Available-Auto-EAP-Values=\nAvailable-EAP-Types=\n\n",
            ReadEapIni());
}

// The stand-in host's list functions: whole texts only, the final NUL
// always, and the flag when something did not fit.
TEST_F(RealmEapFileTest, HostListsAreCutAtWholeTextsAndFlagged) {
  WriteEapIni("[One]\n[Two]\nk=v\n");
  char buffer[16];
  int32_t truncated = -1;
  // "One\0Two\0\0" is 3+1+3+1+1 = 9 bytes, and the call returns that length. truncated starts at
  // -1 so that a call which never sets it shows up.
  EXPECT_EQ(9u, jixlib_radGetPrivateProfileSectionNames(buffer, sizeof buffer, EapIniPath().c_str(), &truncated));
  EXPECT_EQ(0, truncated);
  EXPECT_EQ(std::string("One\0Two\0\0", 9), std::string(buffer, 9));
  // An 8-byte buffer cannot hold "Two" as well, so only "One\0" and the final NUL are kept, 5
  // bytes, and the flag is set.
  EXPECT_EQ(5u, jixlib_radGetPrivateProfileSectionNames(buffer, 8, EapIniPath().c_str(), &truncated));
  EXPECT_EQ(1, truncated);
  EXPECT_EQ(std::string("One\0\0", 5), std::string(buffer, 5));
  // The section is looked up without regard to case ("two" finds [Two]).
  EXPECT_EQ(5u, jixlib_radGetPrivateProfileSection("two", buffer, sizeof buffer, EapIniPath().c_str(), &truncated));
  EXPECT_EQ(std::string("k=v\0\0", 5), std::string(buffer, 5));
  // A missing section yields only the final NUL, with no flag set.
  EXPECT_EQ(1u, jixlib_radGetPrivateProfileSection("none", buffer, sizeof buffer, EapIniPath().c_str(), &truncated));
  EXPECT_EQ(0, truncated);
}

TEST_F(RealmEapFileTest, TheRewriteGoesThroughAFileOfItsOwnAndKeepsTheMode) {
  WriteEapIni("[A]\nk=v\n");
  ASSERT_EQ(0, ::chmod(EapIniPath().c_str(), 0640));
  // A name that a fixed temporary name would have written through.
  const std::string victim = directory + "victim";
  std::ofstream(victim) << "untouched";
  // A link at eap.ini.new points at another file; a rewrite that wrote through that fixed name
  // would change the victim.
  ASSERT_EQ(0, ::symlink(victim.c_str(), (EapIniPath() + ".new").c_str()));

  EapIniText text;
  text.AppendBanner();
  text.AppendOtherSections({});
  ASSERT_TRUE(text.Write());
  EXPECT_EQ(std::string(kBanner) + "[A]\nk=v\n\n", ReadEapIni());
  std::ifstream kept(victim);
  EXPECT_EQ("untouched", std::string(std::istreambuf_iterator<char>(kept), {}));
  // lstat rather than stat, so a link left in eap.ini's place would fail S_ISREG; the 0640 mode
  // set above must survive the rewrite.
  struct stat status;
  ASSERT_EQ(0, ::lstat(EapIniPath().c_str(), &status));
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(0640u, status.st_mode & 07777);
  // Nothing is left beside it.
  size_t entries = 0;
  // Names starting with '.' are skipped, which leaves out "." and "..".
  if (DIR* listing = ::opendir(directory.c_str())) {
    while (dirent* entry = ::readdir(listing)) {
      if (entry->d_name[0] != '.') ++entries;
    }
    ::closedir(listing);
  }
  // The link at eap.ini.new is still there, and no other file of the rewrite remains.
  EXPECT_EQ(3u, entries);  // eap.ini, eap.ini.new and victim
}

}  // namespace
