// The read-only file-tree provider: directory indexes, files by content
// kind, the ".html" fallback, the rest after a file, refusals of paths that
// lead nowhere or out of the tree, and the refused update.
#include "jix/CRadJixFileSystemProvider.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "content/IZepMediaContent.h"
#include "jixFixture.h"
#include "zep/zepRuntimeTesting.h"
#include "testSupport/testShell.h"
#include "zep/zepPlatformText.h"
#include "testSupport/scratchFolder.h"

namespace {

class FileSystemTest : public JixProviderTest {
 protected:
  void SetUp() override {
    JixProviderTest::SetUp();
    std::string parentTemplate = testSupport::TemporaryFolder() + "/radkym-tree-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(&parentTemplate[0]));
    parent = parentTemplate;
    root = parent + "/tree";
    for (const std::string& directory : {root, root + "/docs", root + "/docs/sub"}) {
      ASSERT_EQ(0, mkdir(directory.c_str(), 0700)) << directory;
    }
    Write(root + "/index.html", "<p>home</p>");
    Write(root + "/docs/a.html", "<p>a</p>");
    Write(root + "/docs/page.html", "<p>page</p>");
    Write(root + "/docs/a.HTML", "upper");
    Write(root + "/docs/notes.txt", std::string("n\0tes", 5));
    Write(root + "/docs/a.js", "js");
    Write(root + "/docs/empty.html", "");
    Write(parent + "/outside.txt", "secret");
    ASSERT_EQ(0, symlink((parent + "/outside.txt").c_str(), (root + "/docs/escape.txt").c_str()));
    ASSERT_EQ(0, symlink(parent.c_str(), (root + "/up").c_str()));
    ASSERT_EQ(0, symlink((root + "/docs/a.html").c_str(), (root + "/inside.html").c_str()));

    // The tree lies below the working directory; from "/" the absolute
    // and the relative form of the path name the same tree.
    ASSERT_NE(nullptr, getcwd(workingDirectory, sizeof(workingDirectory)));
    ASSERT_EQ(0, chdir("/"));
    provider = Start("/files/", root);
    ASSERT_TRUE(!!provider);
  }
  void TearDown() override {
    JixProviderTest::TearDown();
    provider.Release();
    if (workingDirectory[0] != '\0') {
      EXPECT_EQ(0, chdir(workingDirectory));
    }
    if (!parent.empty()) {
      EXPECT_TRUE(testSupport::Shell("rm -rf '" + parent + "'"));
    }
  }

  static void Write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }

  weltPtr<IUnknown> Start(const std::string& prefix, const std::string& path) {
    weltPtr<IUnknown> object = Create<CRadJixFileSystemProvider>();
    const HRESULT hr =
        host.Start(object, JixComponent("resource_provider_uri='" + prefix + "' filesystem_path='" + path + "'"));
    EXPECT_EQ(S_OK, hr) << LastHandled();
    return object;
  }

  // A read straight at the provider: HRESULT, content type, body and rest.
  struct Read {
    HRESULT hr;
    std::string type;
    std::string body;
    std::u16string rest;
    bool hasAnswer;
    bool hasRest;
  };
  Read ReadPath(const char16_t* uri) {
    weltPtr<IZepResourceProvider> resources;
    EXPECT_EQ(S_OK, provider->QueryInterface(weltUuidOf<IZepResourceProvider>(), reinterpret_cast<void**>(&resources)));
    weltUnicodeString text;
    if (uri != nullptr) text = uri;
    weltPtr<IUnknown> answer;
    weltUnicodeString rest;
    Read read{resources->GetResource(text.m_str, &answer, &rest), "", "", u"", !!answer, rest.m_str != nullptr};
    if (rest.m_str != nullptr) read.rest.assign(rest.m_str, rest.Length());
    weltPtr<IZepMediaContent> content;
    if (!!answer &&
        SUCCEEDED(answer->QueryInterface(weltUuidOf<IZepMediaContent>(), reinterpret_cast<void**>(&content)))) {
      weltUnicodeString type;
      content->GetContentType(&type);
      for (uint32_t i = 0; i < type.Length(); ++i) read.type += static_cast<char>(type.m_str[i]);
      int32_t length = 0;
      content->GetContentLength(&length);
      read.body.resize(static_cast<size_t>(length));
      if (length > 0) content->GetContent(reinterpret_cast<uint8_t*>(&read.body[0]), length);
    }
    return read;
  }

  static std::string Index(const std::string& directory, const std::string& items) {
    return "<HTML><HEAD><TITLE>Index of " + directory + "</TITLE><BODY><UL>" + items + "</UL></BODY></HTML>";
  }
  static std::string Item(const std::string& link, const std::string& name) {
    return "<LI><A HREF=\"" + link + "\">" + name + "</A></LI>\n";
  }

  // The tree's base path as the provider builds it.
  std::string Base() const { return root.substr(1) + "/"; }

  std::string parent;
  std::string root;
  char workingDirectory[4096] = {};
  weltPtr<IUnknown> provider;
};

TEST_F(FileSystemTest, DirectoryIndexes) {
  const std::string docs = Base() + "docs/";
  auto docsItems = [](const std::string& prefix, bool slash) {
    std::string items;
    for (const char* name : {"..", "a.HTML", "a.html", "a.js", "empty.html", "escape.txt", "notes.txt", "page.html",
                             "sub"}) {
      const std::string entry = name;
      const std::string link = !slash ? prefix + entry : entry == ".." ? prefix + "../../" : entry;
      items += Item(link, entry);
    }
    return items;
  };
  struct Row {
    const char16_t* uri;
    std::string expected;
  };
  const Row rows[] = {
      {u"docs", Index(docs, docsItems("docs/", false))},
      {u"docs/", Index(docs, docsItems("docs/", true))},
      {u"\\docs\\\\", Index(docs, docsItems("docs/", false))},
      {u"docs/sub/", Index(docs + "sub/", Item("sub/../../", ".."))},
      {nullptr, Index(Base(), Item("..", "..") + Item("docs", "docs") + Item("index.html", "index.html") +
                                  Item("inside.html", "inside.html") + Item("up", "up"))},
      {u"", Index(Base(), Item("/..", "..") + Item("/docs", "docs") + Item("/index.html", "index.html") +
                              Item("/inside.html", "inside.html") + Item("/up", "up"))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.uri == nullptr ? "(null)" : zepTextToUtf8(row.uri));
    const Read read = ReadPath(row.uri);
    EXPECT_EQ(S_OK, read.hr);
    EXPECT_EQ("text/html", read.type);
    EXPECT_EQ(row.expected, read.body);
    EXPECT_FALSE(read.hasRest);
  }
  // Through the host's resource server as well.
  const jixhostOutcome outcome = host.Get("/files/docs/sub/");
  EXPECT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(Index(docs + "sub/", Item("sub/../../", "..")), outcome.body);
}

TEST_F(FileSystemTest, FilesByContentKind) {
  struct Row {
    const char16_t* uri;
    std::string type;
    std::string body;
    bool hasRest;
    std::u16string rest;
  };
  const Row rows[] = {
      {u"index.html", "text/html", "<p>home</p>", false, u""},
      {u"docs/a.html", "text/html", "<p>a</p>", false, u""},
      {u"docs/a.HTML", "application/octet-stream", "upper", false, u""},
      {u"docs/notes.txt", "application/octet-stream", std::string("n\0tes", 5), false, u""},
      // A missing name is tried with ".html" in place of its extension.
      {u"docs/page", "text/html", "<p>page</p>", false, u""},
      {u"docs/page.htm", "text/html", "<p>page</p>", false, u""},
      {u"docs/a.html/more", "text/html", "<p>a</p>", true, u"more"},
      {u"/docs/a.html/x/y", "text/html", "<p>a</p>", true, u"/x/y"},
      // A link that stays in the tree is followed.
      {u"inside.html", "text/html", "<p>a</p>", false, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(zepTextToUtf8(row.uri));
    const Read read = ReadPath(row.uri);
    EXPECT_EQ(S_OK, read.hr);
    EXPECT_EQ(row.type, read.type);
    EXPECT_EQ(row.body, read.body);
    EXPECT_EQ(row.hasRest, read.hasRest);
    EXPECT_EQ(row.rest, read.rest);
  }
}

TEST_F(FileSystemTest, PathsThatLeadNowhereOrOutOfTheTree) {
  for (const char16_t* uri : {u"missing", u"docs/missing.txt", u"docs/empty.html", u"docs/a.js", u"..", u"docs/..",
                              u"docs/../../outside.txt", u"docs\\..\\index.html", u"docs/sub/../a.html",
                              // U+012E narrows to ".", U+012F to "/", U+0100 to NUL.
                              u"\u012E\u012E/outside.txt", u"docs\u012F..", u"..\u0100x",
                              // A pattern that matches the parent's entry.
                              u"docs/.?/.?/outside.txt", u"docs/.?",
                              // Links that point out of the tree.
                              u"docs/escape.txt", u"up", u"up/", u"up/outside.txt"}) {
    SCOPED_TRACE(zepTextToUtf8(uri));
    const Read read = ReadPath(uri);
    EXPECT_EQ(E_FAIL, read.hr);
    EXPECT_FALSE(read.hasAnswer);
    EXPECT_FALSE(read.hasRest);
  }
}

// Every refusal tells the error log why, naming the segment it stopped at.
TEST_F(FileSystemTest, EachRefusalLogsItsReason) {
  // Sixteen folders of 250-character names: a path through all of them
  // and one more name is longer than any path the provider serves.
  // Each is made below the one before, by its descriptor: under a long
  // TMPDIR the whole path is longer than a path the system takes.
  const std::string name(250, 'd');
  int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_LE(0, folder);
  std::u16string deep;
  for (int i = 0; i < 16; ++i) {
    ASSERT_EQ(0, mkdirat(folder, name.c_str(), 0700)) << i;
    const int below = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(folder);
    folder = below;
    ASSERT_LE(0, folder) << i;
    deep += std::u16string(name.begin(), name.end()) + u"/";
  }
  close(folder);
  const struct {
    std::u16string uri;
    std::string logged;
  } rows[] = {
      {u"missing", "'missing': no file or folder of that name"},
      {u"docs/missing.txt", "'missing.txt': no file or folder of that name"},
      {u"docs/..", "'..': it leads out of the tree"},
      {u"docs/escape.txt", "'escape.txt': it leads out of the tree"},
      {u"up/", "'up': it leads out of the tree"},
      {u"docs/*.html", "'*.html': no file or folder of that name"},
      {u"docs/\u0161.html", "'a.html': it holds a character beyond one byte"},
      {u"docs/a.js", "'a.js': a file name of four characters or fewer has no content kind"},
      {u"docs/empty.html", "'empty.html': the file cannot be read or is empty"},
      {u"docs/x\ty", "'x\\ty': no file or folder of that name"},
      // The walk ends where the path would grow beyond the longest one,
      // instead of going on with a cut path.
      {deep + std::u16string(name.begin(), name.end()),
       "'" + name + "': the path grows longer than the longest path served"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(zepTextToUtf8(row.uri));
    jixhostLoggingTest::ClearMessages();
    const Read read = ReadPath(row.uri.c_str());
    EXPECT_EQ(E_FAIL, read.hr);
    EXPECT_FALSE(read.hasAnswer);
    std::vector<std::string> errors;
    for (const jixhostLoggingTest::Message& message : jixhostLoggingTest::Messages()) {
      if (message.category == "Provider" && message.level == "Error") errors.push_back(message.text);
    }
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ("CRadJixFileSystemProvider: refused at the segment " + row.logged, errors[0]);
  }
}

// A folder whose listing breaks off, part-way or before its first entry, is
// refused with the folder and the error, never answered with the entries
// before the break as if they were all, whether the listing is an index or
// the search for a name.
TEST_F(FileSystemTest, AFolderWhoseListingBreaksOffIsRefused) {
  Write(root + "/docs/z*.txt", "starred");
  const std::string docs = Base() + "docs/";
  const std::string broke = "' broke off before its end, error " + std::to_string(EIO);
  const struct {
    const char16_t* uri;
    std::string folder;
    size_t entries;
    std::string logged;  // empty: answered
  } rows[] = {
      {u"docs/", docs, 3, "the listing of the folder '" + docs + broke},
      {u"docs", docs, 3, "the listing of the folder '" + docs + broke},
      // Broken off before the folder's own first entry.
      {u"docs/", docs, 0, "the listing of the folder '" + docs + broke},
      {nullptr, Base(), 0, "the listing of the folder '" + Base() + broke},
      {u"docs/z*.txt", docs, 0,
       "refused at the segment 'z*.txt': the folder's listing broke off before the name was met"},
      // Every entry handed out, then the failure instead of the end.
      {u"docs/", docs, 100, "the listing of the folder '" + docs + broke},
      {nullptr, Base(), 1, "the listing of the folder '" + Base() + broke},
      {u"", Base(), 1, "the listing of the folder '" + Base() + broke},
      {u"docs/z*.txt", docs, 3,
       "refused at the segment 'z*.txt': the folder's listing broke off before the name was met"},
      // A name met before the break is found; another folder's break
      // changes nothing.
      {u"docs/z*.txt", docs, 100, ""},
      {u"docs/", Base() + "docs/sub/", 1, ""},
  };
  for (const auto& row : rows) {
    const std::string uri = row.uri == nullptr ? std::string("(null)") : zepTextToUtf8(row.uri);
    SCOPED_TRACE(uri + " in " + row.folder + " after " + std::to_string(row.entries));
    zepRuntimeTest_FailListing(row.folder, row.entries, EIO);
    jixhostLoggingTest::ClearMessages();
    const Read read = ReadPath(row.uri);
    zepRuntimeTest_FailListing("", 0, 0);
    std::vector<std::string> errors;
    for (const jixhostLoggingTest::Message& message : jixhostLoggingTest::Messages()) {
      if (message.category == "Provider" && message.level == "Error") errors.push_back(message.text);
    }
    if (row.logged.empty()) {
      EXPECT_EQ(S_OK, read.hr);
      EXPECT_TRUE(read.hasAnswer);
      EXPECT_TRUE(errors.empty());
      continue;
    }
    EXPECT_EQ(E_FAIL, read.hr);
    EXPECT_FALSE(read.hasAnswer);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ("CRadJixFileSystemProvider: " + row.logged, errors[0]);
  }
  EXPECT_EQ(0, zepRuntimeTest_OpenSearchCount());
}

// "." names the folder reached and is never looked up: any number of them
// answer as if they were not there, and none makes the path longer.
TEST_F(FileSystemTest, DotSegmentsChangeNothing) {
  std::u16string dots;
  for (int i = 0; i < 100000; ++i) dots += u"./";
  const struct {
    std::u16string uri;
    std::u16string same;
  } rows[] = {
      {u"./docs/./a.html", u"docs/a.html"},
      {dots + u"docs/a.html", u"docs/a.html"},
      {u"docs/" + dots + u"page", u"docs/page"},
      {dots, u"./"},
      {u"docs/" + dots + u"missing", u"docs/missing"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(zepTextToUtf8(row.uri.substr(0, 64)));
    const Read read = ReadPath(row.uri.c_str());
    const Read same = ReadPath(row.same.c_str());
    EXPECT_EQ(same.hr, read.hr);
    EXPECT_EQ(same.type, read.type);
    EXPECT_EQ(same.body, read.body);
  }
  // The folder's own path, with links relative to the request.
  EXPECT_EQ(Index(Base() + "docs/sub/", Item("./../../", "..")), ReadPath(u"docs/sub/./").body);
}

// The directory search reads "*", "?" and "[" as a pattern: a name holding
// one is found by that very name, never as a pattern that could stand for
// another entry (each of these names has a neighbour that it would match).
TEST_F(FileSystemTest, PatternCharactersNameOnlyTheirOwnEntry) {
  const std::string folder = root + "/pat";
  for (const std::string& directory : {folder, folder + "/d*r", folder + "/dxr"}) {
    ASSERT_EQ(0, mkdir(directory.c_str(), 0700)) << directory;
  }
  for (const char* name : {"a b.txt", "a*b.txt", "a?b.txt", "aXb.txt", "[a].txt", "a].txt", "x[ab]?.txt", "xa1.txt",
                           "]b].txt", "*.html", "p*ge.html", "d*r/in.txt", "dxr/in.txt"}) {
    Write(folder + "/" + name, std::string("file ") + name);
  }
  struct Row {
    const char16_t* uri;
    std::string type;
    std::string body;
  };
  const std::string octets = "application/octet-stream";
  const Row rows[] = {
      {u"pat/a*b.txt", octets, "file a*b.txt"},
      {u"pat/a%2Ab.txt", octets, "file a*b.txt"},
      {u"pat/a?b.txt", octets, "file a?b.txt"},
      {u"pat/a%3Fb.txt", octets, "file a?b.txt"},
      {u"pat/[a].txt", octets, "file [a].txt"},
      {u"pat/%5Ba%5D.txt", octets, "file [a].txt"},
      {u"pat/a].txt", octets, "file a].txt"},
      {u"pat/x[ab]?.txt", octets, "file x[ab]?.txt"},
      {u"pat/]b].txt", octets, "file ]b].txt"},
      {u"pat/*.html", "text/html", "file *.html"},
      // A missing name is tried with ".html", by its exact name too.
      {u"pat/p*ge", "text/html", "file p*ge.html"},
      {u"pat/*", "text/html", "file *.html"},
      // A folder's name, and a name below it.
      {u"pat/d*r/in.txt", octets, "file d*r/in.txt"},
      {u"pat/d%2Ar/in.txt", octets, "file d*r/in.txt"},
      {u"pat/d*r/", "text/html", Index(Base() + "pat/d*r/", Item("d%2Ar/../../", "..") + Item("in.txt", "in.txt"))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(zepTextToUtf8(row.uri));
    const Read read = ReadPath(row.uri);
    EXPECT_EQ(S_OK, read.hr);
    EXPECT_EQ(row.type, read.type);
    EXPECT_EQ(row.body, read.body);
  }
  // A pattern that names no entry by itself finds nothing, whatever it
  // would match; so does a unit that stands for no byte.
  for (const char16_t* uri : {u"pat/*b.txt", u"pat/a?c.txt", u"pat/[ab].txt", u"pat/x*", u"pat/d?r/in.txt",
                              u"docs/*.html", u"docs/?.html", u"docs/a?html", u"docs/[a].html", u"do*", u"docs/*/",
                              // U+0161 narrows to "a": docs/a.html exists, but was not asked for.
                              u"docs/\u0161.html", u"\u0164ocs/"}) {
    SCOPED_TRACE(zepTextToUtf8(uri));
    const Read read = ReadPath(uri);
    EXPECT_EQ(E_FAIL, read.hr);
    EXPECT_FALSE(read.hasAnswer);
  }
  // A widened byte still names its file.
  Write(root + "/docs/caf\xE9.txt", "latin");
  EXPECT_EQ("latin", ReadPath(u"docs/caf\uFFE9.txt").body);
  // Through the host's resource server as well.
  const jixhostOutcome outcome = host.Get("/files/pat/x%5Bab%5D%3F.txt");
  EXPECT_EQ(S_OK, outcome.hr);
  EXPECT_EQ("file x[ab]?.txt", outcome.body);
}

TEST_F(FileSystemTest, IndexEscapesNamesAndTheEchoedSegment) {
  const std::string odd = "q<&\"x>";
  ASSERT_EQ(0, mkdir((root + "/" + odd).c_str(), 0700));
  Write(root + "/" + odd + "/a&b<c>\"d.txt", "x");
  const std::string escaped = "q&lt;&amp;&quot;x&gt;";
  std::u16string uri;
  for (char c : odd) uri += static_cast<char16_t>(c);
  const Read read = ReadPath(uri.c_str());
  EXPECT_EQ(S_OK, read.hr);
  const std::string file = "a&amp;b&lt;c&gt;&quot;d.txt";
  // Links are percent-encoded, the text shown escaped.
  const std::string link = "q%3C%26%22x%3E";
  EXPECT_EQ(Index(Base() + escaped + "/", Item(link + "/..", "..") + Item(link + "/a%26b%3Cc%3E%22d.txt", file)),
            read.body);
}

// Each link of an index, asked for as a reader of the page asks for it
// (relative to the folder, as written), opens the file whose name it shows,
// and the page shows every name as text: no byte of a name is markup, a
// control character or a broken UTF-8 sequence in the page.
TEST_F(FileSystemTest, EachLinkOfAnIndexOpensTheFileItNames) {
  const std::string folder = root + "/odd";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  struct Row {
    std::string name;
    std::string link;
    std::string shown;
  };
  const Row rows[] = {
      {"aA.txt", "aA.txt", "aA.txt"},
      {"a%41.txt", "a%2541.txt", "a%2541.txt"},
      {"a%zz.txt", "a%25zz.txt", "a%25zz.txt"},
      {"a b.txt", "a%20b.txt", "a b.txt"},
      {"a&b.txt", "a%26b.txt", "a&amp;b.txt"},
      {"a<b>.txt", "a%3Cb%3E.txt", "a&lt;b&gt;.txt"},
      {"a\"b.txt", "a%22b.txt", "a&quot;b.txt"},
      {"a'b.txt", "a%27b.txt", "a&apos;b.txt"},
      {"a\x01" "b.txt", "a%01b.txt", "a%01b.txt"},
      {"a\tb.txt", "a%09b.txt", "a%09b.txt"},
      {"a\xFF" "b.txt", "a%FFb.txt", "a%ffb.txt"},
      {"n\xC3\xA9.txt", "n%C3%A9.txt", "n\xC3\xA9.txt"},
      {"x#y;z=.txt", "x%23y%3Bz%3D.txt", "x#y;z=.txt"},
      // Names that the directory search would read as a pattern, beside
      // names that they would match.
      {"x?y.txt", "x%3Fy.txt", "x?y.txt"},
      {"xAy.txt", "xAy.txt", "xAy.txt"},
      {"a*.txt", "a%2A.txt", "a*.txt"},
      {"[x]y.txt", "%5Bx%5Dy.txt", "[x]y.txt"},
      {"xy].txt", "xy%5D.txt", "xy].txt"},
  };
  for (const Row& row : rows) Write(folder + "/" + row.name, "file " + row.name);
  const Read index = ReadPath(u"odd/");
  ASSERT_EQ(S_OK, index.hr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.link);
    const std::string item = Item(row.link, row.shown);
    EXPECT_NE(std::string::npos, index.body.find(item)) << index.body;
    // The link as the reader sends it back, below the folder's request.
    std::u16string uri = u"odd/";
    for (char c : row.link) uri += static_cast<char16_t>(static_cast<unsigned char>(c));
    const Read file = ReadPath(uri.c_str());
    EXPECT_EQ(S_OK, file.hr);
    EXPECT_EQ("file " + row.name, file.body);
  }
  // Nothing but what the rows write: the page's text is printable ASCII
  // and well-formed UTF-8 apart from the line ends between items.
  for (char c : index.body) {
    const unsigned char byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F)) << static_cast<int>(byte);
  }
  EXPECT_TRUE(zepTextIsUtf8(index.body));
  // Plain requests still find plain names, and a "%" that begins no escape
  // stands for itself.
  EXPECT_EQ("file a b.txt", ReadPath(u"odd/a b.txt").body);
  EXPECT_EQ("file a%zz.txt", ReadPath(u"odd/a%zz.txt").body);
  // A file is judged by the name it is found by, whatever the spelling: a
  // name of four characters has no content kind either way.
  Write(folder + "/ab c", "short");
  for (const char16_t* uri : {u"odd/ab c", u"odd/ab%20c"}) {
    SCOPED_TRACE(zepTextToUtf8(uri));
    EXPECT_EQ(E_FAIL, ReadPath(uri).hr);
  }
  // An escaped separator or NUL never leads out of the segment.
  for (const char16_t* uri : {u"odd/..%2Fdocs%2Fa.html", u"docs%2F..%2F..%2Fup/outside.txt", u"odd/a%00.txt",
                              u"%2E%2E/tree/docs/a.html", u"docs/%2A.html"}) {
    SCOPED_TRACE(zepTextToUtf8(uri));
    const Read refused = ReadPath(uri);
    EXPECT_EQ(E_FAIL, refused.hr);
    EXPECT_FALSE(refused.hasAnswer);
  }
  // Through the host's resource server as well.
  const jixhostOutcome outcome = host.Get("/files/odd/a%2541.txt");
  EXPECT_EQ(S_OK, outcome.hr);
  EXPECT_EQ("file a%41.txt", outcome.body);
}

TEST_F(FileSystemTest, OnlyRegularFilesAreServed) {
  // A FIFO would block a reader until a writer comes; it is refused at once.
  ASSERT_EQ(0, mkfifo((root + "/docs/pipe.txt").c_str(), 0600));
  const Read pipe = ReadPath(u"docs/pipe.txt");
  EXPECT_EQ(E_FAIL, pipe.hr);
  EXPECT_FALSE(pipe.hasAnswer);
}

TEST_F(FileSystemTest, FileBytesAreReadWhenTheReaderAsksForThem) {
  Write(root + "/docs/later.txt", "before");
  weltPtr<IZepResourceProvider> resources;
  ASSERT_EQ(S_OK, provider->QueryInterface(weltUuidOf<IZepResourceProvider>(), reinterpret_cast<void**>(&resources)));
  weltUnicodeString uri;
  uri = u"docs/later.txt";
  weltPtr<IUnknown> answer;
  weltUnicodeString rest;
  ASSERT_EQ(S_OK, resources->GetResource(uri.m_str, &answer, &rest));
  weltPtr<IZepMediaContent> content;
  ASSERT_EQ(S_OK, answer->QueryInterface(weltUuidOf<IZepMediaContent>(), reinterpret_cast<void**>(&content)));
  int32_t length = 0;
  ASSERT_EQ(S_OK, content->GetContentLength(&length));
  EXPECT_EQ(6, length);
  // The answer holds the open file, not a copy of its bytes.
  Write(root + "/docs/later.txt", "after!");
  std::string body(6, '\0');
  ASSERT_EQ(S_OK, content->GetContent(reinterpret_cast<uint8_t*>(&body[0]), 6));
  EXPECT_EQ("after!", body);
  EXPECT_EQ(S_OK, content->GetContent(reinterpret_cast<uint8_t*>(&body[0]), 3));
  EXPECT_EQ("aft", body.substr(0, 3));
  EXPECT_TRUE(FAILED(content->GetContent(reinterpret_cast<uint8_t*>(&body[0]), 7)));
  EXPECT_TRUE(FAILED(content->GetContent(reinterpret_cast<uint8_t*>(&body[0]), -1)));
  // A file that became shorter is refused rather than padded.
  Write(root + "/docs/later.txt", "af");
  EXPECT_TRUE(FAILED(content->GetContent(reinterpret_cast<uint8_t*>(&body[0]), 6)));
}

TEST_F(FileSystemTest, NullOutPointers) {
  weltPtr<IZepResourceProvider> resources;
  ASSERT_EQ(S_OK, provider->QueryInterface(weltUuidOf<IZepResourceProvider>(), reinterpret_cast<void**>(&resources)));
  weltUnicodeString uri;
  uri = u"docs";
  weltUnicodeString rest;
  EXPECT_EQ(E_POINTER, resources->GetResource(uri.m_str, nullptr, &rest));
  EXPECT_NE(std::string::npos, LastHandled().find("cannot fetch into NULL pointer")) << LastHandled();
  weltPtr<IUnknown> answer;
  EXPECT_EQ(E_POINTER, resources->GetResource(uri.m_str, &answer, nullptr));
  EXPECT_NE(std::string::npos, LastHandled().find("cannot return into NULL pointer")) << LastHandled();
}

TEST_F(FileSystemTest, UpdatesAreRefusedWith402) {
  const jixhostOutcome outcome = host.Put("/files/docs/a.html", "<x/>");
  EXPECT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(402, outcome.status);
  EXPECT_NE(std::string::npos, outcome.message.find("Not updatable")) << outcome.message;

  weltPtr<IZepResourceProvider> resources;
  ASSERT_EQ(S_OK, provider->QueryInterface(weltUuidOf<IZepResourceProvider>(), reinterpret_cast<void**>(&resources)));
  EXPECT_EQ(S_OK, resources->UpdateResource(nullptr, nullptr, nullptr));
}

TEST_F(FileSystemTest, BasePathsAndStarts) {
  // Relative, doubled and backslash separators name the same tree.
  const std::string relative = root.substr(1);
  std::string backslashed = relative;
  for (char& c : backslashed) {
    if (c == '/') c = '\\';
  }
  int n = 0;
  for (const std::string& path : {relative, "//" + relative + "//", backslashed + "\\"}) {
    SCOPED_TRACE(path);
    const std::string prefix = "/files" + std::to_string(n++) + "/";
    ASSERT_TRUE(!!Start(prefix, path));
    const jixhostOutcome outcome = host.Get(prefix + "docs/a.html");
    EXPECT_EQ(S_OK, outcome.hr);
    EXPECT_EQ("<p>a</p>", outcome.body);
  }

  struct Row {
    std::string attributes;
    HRESULT hr;
    const char* message;
  };
  const Row rows[] = {
      {"resource_provider_uri='/x/'", E_POINTER, "Could not find required string attribute 'filesystem_path'"},
      {"filesystem_path='/tmp'", E_POINTER, "Could not find required string attribute 'resource_provider_uri'"},
      {"filesystem_path='/tmp' resource_provider_uri=''", E_INVALIDARG, "resource_provider_uri"},
      {"filesystem_path='/tmp' resource_provider_uri='/files/'", JIXHOST_E_PREFIX_IN_USE,
       "The URI prefix '/files/' cannot be registered in the resource server (duplicate prefix?)."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.attributes);
    weltPtr<IUnknown> object = Create<CRadJixFileSystemProvider>();
    EXPECT_EQ(row.hr, host.Start(object, JixComponent(row.attributes)));
    EXPECT_NE(std::string::npos, LastHandled().find(row.message)) << LastHandled();
  }
  // Only the providers that started hold prefixes.
  EXPECT_EQ(4u, host.Server()->Prefixes().size());
}

TEST_F(FileSystemTest, FindLastOf) {
  struct Row {
    const char16_t* text;
    const char16_t* set;
    uint32_t expected;
  };
  const Row rows[] = {{u"a/b/", u"/", 3}, {u"a/b", u"/", 1}, {u"ab", u"/", 2}, {u"", u"/", 0}, {u"a\\b", u"/\\", 1}};
  for (const Row& row : rows) {
    weltUnicodeString text;
    text = row.text;
    weltUnicodeString set;
    set = row.set;
    EXPECT_EQ(row.expected, CRadJixFileSystemProvider::FindLastOf(text.m_str, set.m_str)) << zepTextToUtf8(row.text);
  }
}

}  // namespace
