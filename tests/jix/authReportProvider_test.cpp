// The authentication report provider started on the stand-in host: its
// configuration, its answers, paging, searching, downloading and the
// enable state of its reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/CRadKymCollectionDocument.h"
#include "common/radHostText.h"
#include "content/IZepMediaContent.h"
#include "host/jixlibReports.h"
#include "host/reportsTesting.h"
#include "jix/CRadJixAuthReportProvider.h"
#include "descriptorLimit.h"
#include "jixFixture.h"
#include "reportFilterReference.h"
#include "testSupport/testXml.h"
#include "zep/zepRuntimeTesting.h"
#include "testSupport/propertyRounds.h"
#include "testSupport/scratchFolder.h"

namespace {

// Every answer of the provider that the tests compare whole begins with this declaration, so the
// expected texts are built by prepending it.
const char kDeclaration[] = "<?xml version = \"1.0\"?>";
// Two reports, each with pairs of a file column and the attribute it becomes in an answer. Entry
// shows that the Date and Time values are joined in the one time attribute. The tests switch
// accepts as index 0 and rejects as index 1.
const char kColumns[] = "<reports><report id='accepts' columns='Date=date,Time=time,User-Name=user,RADIUS-Client=client'/>"
                        "<report id='rejects' columns='Date=date,Time=time,User-Name=user'/></reports>";

// Each test starts its own provider on the host that JixProviderTest keeps, reading from a fresh
// folder. Read and Put drive the two resource calls a client makes, GetResource and
// UpdateResource, and return plain strings for comparison.
class AuthReportProviderTest : public JixProviderTest {
 protected:
  void SetUp() override {
    // The base fixture comes first, so the host exists before the report states are cleared and
    // the folder is made.
    JixProviderTest::SetUp();
    // Clearing the recorded switches here means jixhostReportStateCalls holds only what this
    // test's provider did.
    jixhostResetReportStates();
    // The report directory is always taken below the working directory.
    char pattern[] = "radkym-authreports-XXXXXX";
    // mkdtemp overwrites the six X characters of pattern in place, so pattern names the created
    // folder after the call. The name is relative, so the folder is made in the working directory,
    // where the provider looks.
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    directory = pattern;
  }

  void TearDown() override {
    // The provider is released before the host is torn down, so its last reference goes while the
    // host that started it still exists.
    provider.Release();
    JixProviderTest::TearDown();
    // The states are cleared again after teardown, so nothing the provider switched while stopping
    // reaches the next test.
    jixhostResetReportStates();
    // Each plain entry is unlinked so that rmdir, which only removes an empty folder, can remove
    // the folder afterwards. Links made by a test are unlinked themselves, not their targets.
    if (DIR* listing = ::opendir(directory.c_str())) {
      while (dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") ::unlink((directory + "/" + name).c_str());
      }
      ::closedir(listing);
    }
    ::rmdir(directory.c_str());
  }

  HRESULT StartReports(const std::string& attributes, const std::string& children) {
    // Each call replaces provider with a new object. Callers stop the host and release it before
    // starting another, as ReadsItsConfiguration does between rows.
    provider = Create<CRadJixAuthReportProvider>();
    // The HRESULT of the host's start is returned rather than asserted, so a test can expect a
    // start to fail, as with a bad service_interval or a report without columns.
    return host.Start(provider, JixComponent("resource_provider_uri='/reports/' " + attributes, children));
  }

  void Start(const std::string& children = kColumns) {
    // Only the directory attribute is set, so the interval is the default that
    // ReadsItsConfiguration reads back as 60000.
    ASSERT_EQ(S_OK, StartReports("directory='" + directory + "'", children)) << LastHandled();
  }

  CRadJixAuthReportProvider& Provider() {
    IZepResourceProvider* resources = Resources();
    // The static_cast goes from the interface down to the class, which reaches members such as
    // ReportDirectory and SetAnswerLimit that the interface does not offer.
    return *static_cast<CRadJixAuthReportProvider*>(resources);
  }

  weltPtr<IZepResourceProvider> Resources() {
    // The interface is queried afresh on each call, and a failed query shows as a failed
    // expectation instead of a crash in the caller.
    weltPtr<IZepResourceProvider> resources;
    EXPECT_EQ(S_OK, provider.QueryInterface(&resources));
    return resources;
  }

  void WriteFile(const std::string& name, const std::string& text) const {
    // Binary mode keeps bytes such as NUL and CR as written. The temporary stream closes at the
    // end of the statement, so the whole file is on disk before the next read.
    std::ofstream(directory + "/" + name, std::ios::binary) << text;
  }

  // "(no answer)", or the body; the content type goes to *type.
  std::string Read(const std::u16string& uri, std::string* type = nullptr, HRESULT expected = S_OK) {
    weltUnicodeString text;
    // The request text is copied with its length, so a uri with embedded line breaks or wide
    // characters reaches the provider unchanged.
    text.Attach(weltUnicodeString::AllocateCopy(uri.data(), static_cast<uint32_t>(uri.size())));
    weltPtr<IUnknown> answer;
    weltUnicodeString second;
    // The second out value is not read. Tests that expect a refusal pass E_INVALIDARG or E_FAIL
    // and then check that no answer came.
    EXPECT_EQ(expected, Resources()->GetResource(text.m_str, &answer, &second)) << LastHandled();
    if (!answer) return "(no answer)";
    weltPtr<IZepMediaContent> media;
    EXPECT_EQ(S_OK, answer.QueryInterface(&media));
    weltUnicodeString contentType;
    // The content type is read even when type is null, so every answer's media interface is used
    // the same way.
    media->GetContentType(&contentType);
    if (type != nullptr) *type = std::string(contentType.m_str, contentType.m_str + contentType.Length());
    int32_t length = 0;
    media->GetContentLength(&length);
    // The body is sized from the answer's own length, so a download is compared byte for byte, NUL
    // bytes included.
    std::string body(static_cast<size_t>(length), '\0');
    // With a length of zero no content is asked for, and the empty string is returned.
    if (length > 0) media->GetContent(reinterpret_cast<uint8_t*>(&body[0]), length);
    return body;
  }

  // The status and text of a PUT with the body.
  // *hr receives the HRESULT; without hr it must be S_OK.
  std::pair<int32_t, std::string> Put(const std::string& body, HRESULT* hr = nullptr) {
    weltPtr<weltObject<CRadKymCollectionDocument>> content;
    // The document object receives the body through AppendBody. The provider reads it through the
    // IZepMediaContent interface that the cast below takes.
    zepCreateInstance(&content);
    content->AppendBody(body.data(), static_cast<uint32_t>(body.size()));
    weltPtr<IZepResult> result;
    // The first argument is left null: the tests give the provider its update only through the
    // content.
    const HRESULT made = Resources()->UpdateResource(
        nullptr, static_cast<IZepMediaContent*>(static_cast<weltObject<CRadKymCollectionDocument>*>(content)), &result);
    // With hr, a caller can check that a refused update still returns S_OK and carries its refusal
    // in the result status.
    if (hr != nullptr) {
      *hr = made;
    } else {
      EXPECT_EQ(S_OK, made) << LastHandled();
    }
    // A status of -1 cannot come from the provider's results, so a missing result cannot be taken
    // for any real answer.
    if (!result) return {-1, "(no result)"};
    int32_t status = 0;
    result->GetStatus(&status);
    weltUnicodeString text;
    result->GetMessage(&text);
    // The message is copied by its length, so text after any embedded NUL is kept.
    return {status, std::string(text.m_str, text.m_str + text.Length())};
  }

  // Relative name of the scratch folder made in SetUp. The provider reports it as "./" plus this
  // plus "/".
  std::string directory;
  // Replaced by each StartReports. Released in TearDown and between restarts.
  weltPtr<IUnknown> provider;
};

// Ten data lines after a header line; line i at Line(i).
std::string Line(int i) {
  // Line i holds second i % 10 and user "user" followed by i. Each line is 38 bytes for i from 1
  // to 9, 39 for 10 to 99, and 40 for 100 to 400. So a line's offset can be worked out from its
  // number.
  return "\"2007/01/15\",\"13:45:0" + std::to_string(i % 10) + "\",\"user" + std::to_string(i) + "\",\"nas\"\n";
}
// The header line is 42 bytes, so the first data line of a file that starts with it is at offset
// 42.
const char kHeader[] = "\"Date\",\"Time\",\"User-Name\",\"RADIUS-Client\"\n";
std::string TenLines() {
  // Ten data lines after the header: 42 + 9 × 38 + 39 = 423 bytes, which is StartOf(11).
  std::string text = kHeader;
  for (int i = 1; i <= 10; ++i) text += Line(i);
  return text;
}
// Where line i starts when lines 1 to i - 1 follow the header.
int32_t StartOf(int i, size_t header = std::string(kHeader).size()) {
  // Example: StartOf(1) is 42, StartOf(4) is 42 + 3 × 38 = 156, and StartOf(8) is 308. Passing a
  // header of 0 gives offsets in a file without a header line.
  size_t at = header;
  for (int j = 1; j < i; ++j) at += Line(j).size();
  return static_cast<int32_t>(at);
}
std::string Entry(int i) {
  // The expected entry of Line(i): date and time joined by one space in time, and the client
  // column shown as client.
  return "<logEntry time=\"2007/01/15 13:45:0" + std::to_string(i % 10) + "\" user=\"user" + std::to_string(i) +
         "\" client=\"nas\"/>";
}
std::string PageHeader(int32_t a, int32_t b, int32_t c, int32_t d) {
  // Arguments in the order offsetOldest, offsetNewest, offsetOldestGuard, offsetNewestGuard. The
  // enable state is false, because the page tests switch nothing.
  return std::string(kDeclaration) + "<log id=\"accepts\" enable=\"false\"><logEntries offsetOldest=\"" +
         std::to_string(a) + "\" offsetNewest=\"" + std::to_string(b) + "\" offsetOldestGuard=\"" + std::to_string(c) +
         "\" offsetNewestGuard=\"" + std::to_string(d) + "\">";
}
const char kFooter[] = "</logEntries></log>";

TEST_F(AuthReportProviderTest, ReadsItsConfiguration) {
  // With only the directory configured, the provider prefixes it with "./", ends it with "/", and
  // keeps the default interval of 60000.
  Start();
  EXPECT_EQ("./" + directory + "/", Provider().ReportDirectory());
  EXPECT_EQ(60000, Provider().MaintenanceInterval());
  // The host is stopped and the provider released before each restart, because StartReports
  // replaces the provider.
  host.StopAll();
  provider.Release();

  struct Row {
    std::string attributes;
    std::string directory;
    int32_t interval;
  };
  // service_interval is read in seconds and kept as milliseconds: 5 becomes 5000, and " +2" with a
  // blank and a plus becomes 2000. Without directory the folder is "./authReports/". An absolute
  // directory still gets the "./" prefix, giving ".//var/reports/".
  const Row rows[] = {
      {"service_interval='5'", "./authReports/", 5000},
      {"service_interval=' +2' directory='reports'", "./reports/", 2000},
      {"directory='/var/reports'", ".//var/reports/", 60000},
  };
  for (const Row& row : rows) {
    ASSERT_EQ(S_OK, StartReports(row.attributes, "")) << row.attributes;
    EXPECT_EQ(row.directory, Provider().ReportDirectory());
    EXPECT_EQ(row.interval, Provider().MaintenanceInterval());
    host.StopAll();
    provider.Release();
  }
  // A configured number that is not wholly one fails the start, naming it.
  EXPECT_TRUE(FAILED(StartReports("service_interval='abc'", "")));
  // The cause of the failed start is read from the last handled exception, whose text must name
  // the attribute.
  EXPECT_NE(std::string::npos, LastHandled().find("The unsigned long integer attribute 'service_interval' cannot be read"))
      << LastHandled();
  host.StopAll();
  provider.Release();
}

TEST_F(AuthReportProviderTest, ListsTheReports) {
  // The second reports element adds a report with an empty id, an element that is no report, and
  // badSharedSecret. The listing below shows which of them the provider keeps.
  Start(kColumns + std::string("<reports><report id='' columns='a'/><other/><report id='badSharedSecret' "
                               "columns='x'/></reports>"));
  // Starting switches no report on or off.
  ASSERT_EQ(0u, jixhostReportStateCalls().size());
  // The listing then shows badSharedSecret as enabled, so its state is read from the host after
  // the start, not taken at configuration time.
  jixlib_setReportState(3, 1);
  std::string type;
  // The report with the empty id is not listed. The order is not the configured one:
  // badSharedSecret comes between accepts and rejects.
  EXPECT_EQ(std::string(kDeclaration) +
                "<logs><log id=\"accepts\" enable=\"false\"/><log id=\"badSharedSecret\" enable=\"true\"/>"
                "<log id=\"rejects\" enable=\"false\"/></logs>",
            Read(u"", &type));
  EXPECT_EQ("text/xml", type);
  // No liveness answer of its own.
  EXPECT_EQ(Read(u""), Read(u"/ping"));
}

TEST_F(AuthReportProviderTest, RefusesAReportWithoutIdOrColumns) {
  // A report without columns fails the start with E_POINTER.
  EXPECT_EQ(E_POINTER, StartReports("", "<reports><report id='accepts'/></reports>"));
  provider.Release();
  // With no reports at all the start succeeds and the list is empty.
  ASSERT_EQ(S_OK, StartReports("", ""));
  EXPECT_EQ(std::string(kDeclaration) + "<logs></logs>", Read(u""));
}

// A read of a report that is not configured, or one whose path is not
// wholly a request, fails with its cause and answers nothing.
TEST_F(AuthReportProviderTest, RefusesBadUrlsAndUnknownReports) {
  Start();
  WriteFile("accepts_20070115.csv", TenLines());
  struct Row {
    std::u16string uri;
    std::string cause;
  };
  // The shared end of the message for a path that is not wholly a request. The full cause starts
  // with "the path '", the uri, and then this text.
  const std::string notWhole =
      "' names no one report and a query as log[@id='ID']/query does (the token id, a report id after it and no "
      "second id, \"/\" and a query): nothing was read!";
  const std::string other = "the report 'other' is not configured: nothing was read!";
  // The rows show that the token "id" is matched only in lowercase and as a whole token, that an
  // empty id or a second id is refused, and that an unknown direction, refresh value or query key
  // is named in its message. A report that is not configured is refused by every kind of read.
  const Row rows[] = {
      {u"log[@id='accepts']", "the path 'log[@id='accepts']" + notWhole},
      {u"log[@ID='accepts']/logFilesAvailable", "the path 'log[@ID='accepts']/logFilesAvailable" + notWhole},
      {u"log[@idx='accepts']/logFilesAvailable", "the path 'log[@idx='accepts']/logFilesAvailable" + notWhole},
      {u"log[@id='']/logFilesAvailable", "the path 'log[@id='']/logFilesAvailable" + notWhole},
      {u"log?id=accepts&id=rejects/logFilesAvailable",
       "the path 'log?id=accepts&id=rejects/logFilesAvailable" + notWhole},
      {u"log[@id='accepts']/logFile=20070115&pageSize=3&direction=sideways",
       "the direction 'sideways' is neither down nor up: nothing was read!"},
      {u"log[@id='accepts']/logFile=20070115&pageSize=3&refresh=nonsense",
       "the refresh 'nonsense' is not true or false: nothing was read!"},
      {u"log[@id='accepts']/bogus=1", "the query key 'bogus' is not known: nothing was read!"},
      {u"log[@id='accepts']/refresh", "the query 'refresh' asks for nothing of the report: nothing was read!"},
      {u"log[@id='other']/logFilesAvailable", other},
      {u"log[@id='other']/logFile=20070115&pageSize=3", other},
      {u"log[@id='other']/user=user*&maxReturns=3", other},
      {u"log[@id='other']/logFile=20070115&download", other},
  };
  for (const Row& row : rows) {
    // The uri is narrowed character by character only for messages; every uri here is ASCII.
    const std::string uri(row.uri.begin(), row.uri.end());
    EXPECT_EQ("(no answer)", Read(row.uri, nullptr, E_INVALIDARG)) << uri;
    EXPECT_NE(std::string::npos, LastHandled().find(row.cause)) << uri << ": " << LastHandled();
  }
  weltPtr<IUnknown> answer;
  // A null uri is refused with E_POINTER, before any parsing.
  EXPECT_EQ(E_POINTER, Resources()->GetResource(nullptr, &answer, nullptr));
}

// A selector names its report by the token after the token "id", whatever
// the element's name and the delimiters around them: each form answers as
// log[@id='...'] with the same query does, a switch by a read included.
TEST_F(AuthReportProviderTest, ReadFormsAnswerAsTheirPlainForm) {
  Start();
  WriteFile("accepts_20070115.csv", TenLines());
  struct Row {
    std::u16string form;
    std::u16string plain;
  };
  // The forms vary the element name, its delimiters and quoting, leave out the element name or the
  // closing bracket, add a trailing "?" or an extra predicate. Each must answer as the plain form
  // does.
  const Row rows[] = {
      {u"log?id=accepts/user=user1&maxReturns=10", u"log[@id='accepts']/user=user1&maxReturns=10"},
      {u"log[id=accepts]/logFilesAvailable", u"log[@id='accepts']/logFilesAvailable"},
      {u"[@id='accepts']/logFilesAvailable", u"log[@id='accepts']/logFilesAvailable"},
      {u"x[@id='accepts']/logFile=20070115&pageSize=3", u"log[@id='accepts']/logFile=20070115&pageSize=3"},
      {u"log(id)accepts/logFile=20070115&download", u"log[@id='accepts']/logFile=20070115&download"},
      {u"log?id=accepts?/logFilesAvailable", u"log[@id='accepts']/logFilesAvailable"},
      {u"log[@id='accepts'/user=user*&maxReturns=3", u"log[@id='accepts']/user=user*&maxReturns=3"},
      {u"log[@id='accepts'][@x='1']/logFilesAvailable", u"log[@id='accepts']/logFilesAvailable"},
      {u"log?id=rejects/enable=true", u"log[@id='rejects']/enable=true"},
      {u"log?id=rejects/enable=false", u"log[@id='rejects']/enable=false"},
  };
  for (const Row& row : rows) {
    const std::string form(row.form.begin(), row.form.end());
    // The number of recorded switches before the plain read, so the switches each read makes can
    // be told apart.
    const size_t before = jixhostReportStateCalls().size();
    std::string plainType;
    // The plain form is read first; its answer, and any switch it made, are the reference for the
    // form.
    const std::string plain = Read(row.plain, &plainType);
    ASSERT_NE("(no answer)", plain) << form;
    const auto plainSwitches = jixhostReportStateCalls();
    std::string type;
    EXPECT_EQ(plain, Read(row.form, &type)) << form;
    EXPECT_EQ(plainType, type) << form;
    // A switch by the form is made as the plain form's was.
    const auto switches = jixhostReportStateCalls();
    // made is the number of switches the plain read added. For an enable row it is 1. The form
    // must then add exactly as many switches, equal one by one.
    const size_t made = plainSwitches.size() - before;
    ASSERT_EQ(plainSwitches.size() + made, switches.size()) << form;
    for (size_t i = 0; i < made; ++i) EXPECT_EQ(plainSwitches[before + i], switches[plainSwitches.size() + i]) << form;
  }
}

// A read that would answer as done what was not done fails with its cause
// as the caller's fault: a switch of a report that is not configured, a
// logFile that names no file of the report, a download of a file that is
// not there. Nothing is switched.
TEST_F(AuthReportProviderTest, RefusesReadsThatWouldAnswerNothingDone) {
  Start();
  WriteFile("accepts_20070115.csv", TenLines());
  // Messages name report files by this folder, with the "./" prefix the provider puts before the
  // configured directory.
  const std::string folder = "./" + directory + "/";
  struct Row {
    std::u16string uri;
    std::string cause;
  };
  // Report ids are compared with their case. A logFile must be a yyyymmdd or yyyymmdd_hhmm date
  // part. Its backslash escapes are decoded before the check, as '../../x' in the message shows. A
  // report id that makes a file name with ".." is refused by name. A download of a missing file
  // names the file, with its folder. A download without a logFile is refused.
  const Row rows[] = {
      {u"log[@id='nope']/enable=true", "the report 'nope' is not configured: no report was switched!"},
      {u"log[@id='Accepts']/enable=false", "the report 'Accepts' is not configured: no report was switched!"},
      {u"log[@id='accepts']/logFile=20261214x&download",
       "the logFile '20261214x' is not the date part of a report file name (yyyymmdd or yyyymmdd_hhmm): nothing was "
       "done!"},
      {u"log[@id='accepts']/download&logFile=..\\2F..\\2Fx", "the logFile '../../x' is not the date part"},
      // A "/" ends the query: what follows is not read.
      {u"log[@id='accepts']/logFile=../x&download", "the logFile '..' is not the date part"},
      {u"log[@id='accepts']/logFile=2007011&pageSize=3", "the logFile '2007011' is not the date part"},
      {u"log[@id='ac..']/download&logFile=20070115",
       "the report file name 'ac.._20070115.csv' is not a plain name of the report folder: nothing was done!"},
      {u"log[@id='accepts']/logFile=20070117&download",
       "the report file " + folder + "accepts_20070117.csv does not exist"},
      {u"log[@id='accepts']/logFile=20070117_0800&download",
       "the report file " + folder + "accepts_20070117_0800.csv does not exist"},
      {u"log[@id='accepts']/download", "the download names no report file (logFile)"},
  };
  for (const Row& row : rows) {
    const std::string uri(row.uri.begin(), row.uri.end());
    EXPECT_EQ("(no answer)", Read(row.uri, nullptr, E_INVALIDARG)) << uri;
    EXPECT_NE(std::string::npos, LastHandled().find(row.cause)) << uri << ": " << LastHandled();
  }
  // None of the refused reads reached the host's report states, enable reads included.
  EXPECT_TRUE(jixhostReportStateCalls().empty());
}

TEST_F(AuthReportProviderTest, SetsAndAnswersTheEnableState) {
  Start();
  // The answer shows the state just set.
  EXPECT_EQ(std::string(kDeclaration) + "<log id=\"accepts\" enable=\"true\"></log>",
            Read(u"log[@id='accepts']/enable=true"));
  // A single switch, of index 0 (accepts), to true.
  const std::vector<std::pair<int32_t, bool>> expected = {{0, true}};
  EXPECT_EQ(expected, jixhostReportStateCalls());
}

TEST_F(AuthReportProviderTest, ListsTheFilesOfAReport) {
  Start();
  // A report with no files answers an empty logFilesAvailable element rather than failing.
  EXPECT_EQ(std::string(kDeclaration) + "<log id=\"accepts\" enable=\"false\"><logFilesAvailable></logFilesAvailable></log>",
            Read(u"log[@id='accepts']/logFilesAvailable"));
  WriteFile("accepts_20070115.csv", "");
  WriteFile("accepts_20070116_0800.csv", "");
  // The third name's part after the report id has nine digits, so it is no yyyymmdd date part. It
  // is still listed, after the two that are.
  WriteFile("accepts_200701151.csv", "");
  EXPECT_EQ(std::string(kDeclaration) +
                "<log id=\"accepts\" enable=\"false\"><logFilesAvailable><logFile name=\"20070116_0800\"/>"
                "<logFile name=\"20070115\"/><logFile name=\"200701151\"/></logFilesAvailable></log>",
            Read(u"log[@id='accepts']/logFilesAvailable"));
}

TEST_F(AuthReportProviderTest, PagesThroughAFile) {
  Start();
  WriteFile("accepts_20070115.csv", TenLines());
  // start and end bound the data lines: 42 and 423, the header left out.
  const int32_t start = StartOf(1);
  const int32_t end = StartOf(11);
  struct Row {
    std::string query;
    std::string expected;
  };
  // Guards of the whole data range, passed back as a client would after the first page.
  const std::string guards = "&offsetOldestGuard=" + std::to_string(start) + "&offsetNewestGuard=" + std::to_string(end);
  const Row rows[] = {
      {"pageSize=3", PageHeader(StartOf(8), end, start, end) + Entry(10) + Entry(9) + Entry(8) + kFooter},
      {"pageSize=3&offsetOldest=" + std::to_string(StartOf(8)) + "&offsetNewest=" + std::to_string(end) + guards,
       PageHeader(StartOf(5), StartOf(8), start, end) + Entry(7) + Entry(6) + Entry(5) + kFooter},
      {"pageSize=3&offsetOldest=" + std::to_string(start) + "&offsetNewest=" + std::to_string(StartOf(4)) + guards,
       PageHeader(start, start, start, end) + kFooter},
      {"pageSize=3&direction=up", PageHeader(start, StartOf(4), start, end) + Entry(3) + Entry(2) + Entry(1) + kFooter},
      {"pageSize=2&direction=up&offsetOldest=" + std::to_string(start) + "&offsetNewest=" + std::to_string(StartOf(4)) +
           guards,
       PageHeader(StartOf(4), StartOf(6), start, end) + Entry(5) + Entry(4) + kFooter},
      {"pageSize=2&direction=up&offsetOldest=" + std::to_string(start) + "&offsetNewest=" + std::to_string(end) + guards,
       PageHeader(end, end, start, end) + kFooter},
      {"pageSize=50", [&] {
         // A page larger than the file shows all ten lines, newest first, and covers the whole
         // range.
         std::string all = PageHeader(start, end, start, end);
         for (int i = 10; i >= 1; --i) all += Entry(i);
         return all + kFooter;
       }()},
      {"pageSize=0", PageHeader(-1, -1, -1, -1) + kFooter},
      {"pageSize=3&offsetNewestGuard=" + std::to_string(end + 1), PageHeader(-1, -1, -1, end + 1) + kFooter},
  };
  for (const Row& row : rows) {
    const std::string uri = "log[@id='accepts']/logFile=20070115&" + row.query;
    EXPECT_EQ(row.expected, Read(std::u16string(uri.begin(), uri.end()))) << row.query;
  }
  // A logFile with no file behind it answers an empty page with -1 offsets, rather than failing as
  // a download of a missing file does.
  EXPECT_EQ(std::string(kDeclaration) + "<log id=\"accepts\" enable=\"false\"><logEntries offsetOldest=\"-1\" "
                                        "offsetNewest=\"-1\" offsetOldestGuard=\"-1\" offsetNewestGuard=\"-1\">" +
                kFooter,
            Read(u"log[@id='accepts']/logFile=20070116&pageSize=3"));
}

TEST_F(AuthReportProviderTest, PagesLongFilesWindowByWindow) {
  Start();
  std::string text;
  // No header line here, so the first data line is at offset 0 and the guards start at 0.
  for (int i = 1; i <= 400; ++i) text += Line(i);
  WriteFile("accepts_20070115.csv", text);
  // end is 9 × 38 + 90 × 39 + 300 × 40 = 15852. StartOf(301, 0) is 11852 and StartOf(201, 0) is
  // 7852, so the page spans 4000 bytes read back from 11852.
  const int32_t end = StartOf(401, 0);
  const std::string uri = "log[@id='accepts']/logFile=20070115&pageSize=100&offsetOldest=" +
                          std::to_string(StartOf(301, 0)) + "&offsetNewest=" + std::to_string(end) +
                          "&offsetOldestGuard=0&offsetNewestGuard=" + std::to_string(end);
  std::string expected = PageHeader(StartOf(201, 0), StartOf(301, 0), 0, end);
  for (int i = 300; i >= 201; --i) expected += Entry(i);
  EXPECT_EQ(expected + kFooter, Read(std::u16string(uri.begin(), uri.end())));
}

TEST_F(AuthReportProviderTest, EscapesValuesTheSameWayInBothDirections) {
  Start();
  // A byte that XML cannot carry never reaches an answer raw, "%" is
  // escaped so that its escape cannot be mistaken for one, and printable
  // text, well-formed UTF-8 included, stays as the file has it.
  const struct {
    std::string user;
    std::string shown;
  } rows[] = {
      {"a&b\tc", "a&amp;b%09c"},
      {"x\x01y", "x%01y"},
      {"x%01y", "x%2501y"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"caf\xE9\x7F", "caf%e9%7f"},
  };
  // The day counter gives each row's file its own date part.
  int day = 10;
  for (const auto& row : rows) {
    // A file of its own for each row, so no row reads another's offsets.
    const std::string date = "200701" + std::to_string(++day);
    // A single data line without a header. The client value holds '<' to check the column after
    // the user too.
    WriteFile("accepts_" + date + ".csv", "\"2007/01/15\",\"13:45:02\",\"" + row.user + "\",\"n<1\"\n");
    const std::string expected =
        "<logEntry time=\"2007/01/15 13:45:02\" user=\"" + row.shown + "\" client=\"n&lt;1\"/>";
    const std::string page = "log[@id='accepts']/logFile=" + date + "&pageSize=1";
    // The same entry must appear paging backward and forward, since the two directions read the
    // line in different ways.
    const std::string backward = Read(std::u16string(page.begin(), page.end()));
    EXPECT_NE(std::string::npos, backward.find(expected)) << row.user << "\n" << backward;
    const std::string up = page + "&direction=up";
    const std::string forward = Read(std::u16string(up.begin(), up.end()));
    EXPECT_NE(std::string::npos, forward.find(expected)) << row.user << "\n" << forward;
  }
}

TEST_F(AuthReportProviderTest, SearchesTheFilesOfAReport) {
  Start();
  // The first file starts with the header; the second has none.
  WriteFile("accepts_20070115.csv", std::string(kHeader) +
                                        "\"2007/01/15\",\"10:00:00\",\"alice\",\"nas1\"\n"
                                        "\"2007/01/15\",\"11:00:00\",\"bob\",\"nas1\"\n"
                                        "\"2007/01/15\",\"12:00:00\",\"al\",\"nas2\"\n");
  // The second file sorts after the first and is searched first. Its line with an empty user is
  // among the matches of al* in the first row.
  WriteFile("accepts_20070116.csv", "\"2007/01/16\",\"09:00:00\",\"albert\",\"nas1\"\n"
                                    "\"2007/01/16\",\"10:00:00\",\"\",\"nas1\"\n");
  // A search answer's logEntries element carries no offset attributes, unlike a page.
  const std::string open = std::string(kDeclaration) + "<log id=\"accepts\" enable=\"false\"><logEntries>";
  auto entry = [](const std::string& date, const std::string& time, const std::string& user, const std::string& nas) {
    return "<logEntry time=\"" + date + " " + time + "\" user=\"" + user + "\" client=\"" + nas + "\"/>";
  };
  struct Row {
    std::u16string query;
    std::string entries;
  };
  // Results come newest file first and, within a file, from the last line up; maxReturns keeps the
  // first that many. A time bound of 10:30:00 leaves out 10:00:00 and keeps the later lines of
  // that day. Without maxReturns the search answers no entries.
  const Row rows[] = {
      {u"user=al*&maxReturns=10", entry("2007/01/16", "10:00:00", "", "nas1") +
                                      entry("2007/01/16", "09:00:00", "albert", "nas1") +
                                      entry("2007/01/15", "12:00:00", "al", "nas2") +
                                      entry("2007/01/15", "10:00:00", "alice", "nas1")},
      {u"user=al*&maxReturns=2", entry("2007/01/16", "10:00:00", "", "nas1") +
                                     entry("2007/01/16", "09:00:00", "albert", "nas1")},
      {u"user=bob&maxReturns=10", entry("2007/01/15", "11:00:00", "bob", "nas1")},
      {u"radiusClient=nas2&maxReturns=10", entry("2007/01/15", "12:00:00", "al", "nas2")},
      {u"oldestDate=20070115&oldestTime=10:30:00&newestDate=20070115&maxReturns=10",
       entry("2007/01/15", "12:00:00", "al", "nas2") + entry("2007/01/15", "11:00:00", "bob", "nas1")},
      {u"user=al*", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(open + row.entries + kFooter, Read(u"log[@id='accepts']/" + row.query))
        << std::string(row.query.begin(), row.query.end());
  }
}

TEST_F(AuthReportProviderTest, DownloadsAFile) {
  Start();
  // The body ends in a NUL byte and a line without a line end, so any rewriting of the file's
  // bytes would show.
  const std::string bytes = TenLines() + std::string("x\0y", 3);
  WriteFile("accepts_20070115.csv", bytes);
  WriteFile("accepts_20070116.csv", "");
  std::string type;
  EXPECT_EQ(bytes, Read(u"log[@id='accepts']/logFile=20070115&download", &type));
  // The content type carries a second header line naming the file as an attachment.
  EXPECT_EQ("application/octet-stream\nContent-Disposition: attachment; filename=accepts_20070115.csv", type);
  // An empty file downloads as a single line end, not as an empty body.
  EXPECT_EQ("\n", Read(u"log[@id='accepts']/logFile=20070116&download"));
}

TEST_F(AuthReportProviderTest, ClosesFilesAfterEachRequest) {
  Start();
  WriteFile("accepts_20070115.csv", TenLines());
  // The first read opens the file; its answer is not checked.
  Read(u"log[@id='accepts']/logFile=20070115&pageSize=3");
  // Reading a file that was closed opens it afresh and sees what was added.
  WriteFile("accepts_20070115.csv", TenLines() + Line(11));
  // Backward with pageSize=1, the newest line is the one just added.
  EXPECT_NE(std::string::npos, Read(u"log[@id='accepts']/logFile=20070115&pageSize=1").find(Entry(11)));
}

TEST_F(AuthReportProviderTest, UpdatesTheEnableState) {
  Start();
  // The message is matched as the provider writes it, word for word.
  EXPECT_EQ(std::make_pair(200, std::string("Exception occured during UpdateResource: CRadJixAuthReportProvider::"
                                            "UpdateResource:  update resource succeed\n\n")),
            Put("<logs><log id='accepts' enable='true'/>"
                "<log id='rejects' enable='no'/><log id='accepts' enable=' 0'/></logs>"));
  const std::vector<std::pair<int32_t, bool>> expected = {{0, true}, {1, false}, {0, false}};
  EXPECT_EQ(expected, jixhostReportStateCalls());
  // Without content the update fails as a call, with E_FAIL, not with a status.
  EXPECT_EQ(E_FAIL, Resources()->UpdateResource(nullptr, nullptr, nullptr));

  // The root's name is not read; blanks between elements are layout.
  for (const char* root : {"reports", "log", "Logs"}) {
    jixhostResetReportStates();
    // Line ends and indentation between the elements are layout and are accepted.
    const std::string body = std::string("<") + root + ">\n  <log id='rejects' enable='true'/>\n</" + root + ">";
    EXPECT_EQ(200, Put(body).first) << body;
    EXPECT_EQ((std::vector<std::pair<int32_t, bool>>{{1, true}}), jixhostReportStateCalls()) << body;
  }

  // The report list read and written back is taken whole, as it reads.
  jixhostResetReportStates();
  Put("<logs><log id='rejects' enable='true'/></logs>");
  // The list read back starts with the XML declaration, and Put accepts it.
  const std::string list = Read(u"");
  jixhostResetReportStates();
  EXPECT_EQ(200, Put(list).first) << list;
  const std::vector<std::pair<int32_t, bool>> asRead = {{0, false}, {1, true}};
  // Writing the list back switches every report it names, in its order, to the state it shows:
  // accepts to false, rejects to true.
  EXPECT_EQ(asRead, jixhostReportStateCalls());
  EXPECT_EQ(list, Read(u""));
}

// A body that switches nothing, or names a log that cannot be switched as
// sent, is the caller's fault: 400 with its cause, and no report switched,
// the logs before the refused one included.
TEST_F(AuthReportProviderTest, RefusesUpdatesThatCannotBeDoneWhole) {
  Start();
  struct Row {
    std::string body;
    std::string cause;
  };
  // The "<logs>" row has an empty cause, which any message contains, so it checks only the 400.
  // The rows show that names of elements and attributes are compared with their case, that text or
  // CDATA inside the root or a log is refused, and that a multi-byte attribute name appears raw in
  // the message.
  const Row rows[] = {
      {"", "the body is empty"},
      {"<logs>", ""},
      {"<logs/>", "the body names no <log> to switch!"},
      // A part that the report list does not have would be passed over.
      {"<logs><other id='accepts' enable='true'/></logs>",
       "the element <other> in <logs> is unknown: no report was switched!"},
      {"<logs><log id='accepts' enable='true'/><other id='rejects' enable='true'/></logs>",
       "the element <other> in <logs> is unknown"},
      {"<logs><log id='accepts' enable='true' Enable='false'/></logs>",
       "the attribute 'Enable' of <log> is unknown: no report was switched!"},
      {"<logs><log id='accepts' enable='true'><log id='rejects' enable='true'/></log></logs>",
       "the element <log> in <log> is unknown"},
      {"<logs version='1'><log id='accepts' enable='true'/></logs>", "the attribute 'version' of <logs> is unknown"},
      {"<logs>on<log id='accepts' enable='true'/></logs>", "the text 'on' in <logs> is unknown: no report was switched!"},
      {"<logs><log id='accepts' enable='true'/> x </logs>", "the text ' x ' in <logs> is unknown"},
      {"<logs><log id='accepts' enable='true'>true</log></logs>", "the text 'true' in <log> is unknown"},
      {"<logs><log id='accepts' enable='true'><![CDATA[x]]></log></logs>", "the text 'x' in <log> is unknown"},
      {"<reports><log id='accepts' enable='true'/>off</reports>", "the text 'off' in <reports> is unknown"},
      {"<logs><log id='accepts' enable='true' \xC5\x90" "d='x'/></logs>",
       "the attribute '\xC5\x90" "d' of <log> is unknown"},
      {"<logs><log id='nope' enable='true'/></logs>", "the report 'nope' is not configured: no report was switched!"},
      {"<logs><log id='accepts' enable='true'/><log id='Accepts' enable='false'/></logs>",
       "the report 'Accepts' is not configured"},
      {"<logs><log id='accepts' enable='true'/><log id='badSharedSecret' enable='true'/></logs>",
       "the report 'badSharedSecret' is not configured"},
      {"<logs><log id='' enable='true'/></logs>", "the report '' is not configured"},
      {"<logs><log id='rejects' enable='true'/><log enable='true'/></logs>",
       "a <log> names no report id: no report was switched!"},
      {"<logs><log id='rejects' enable='true'/><log id='accepts'/></logs>",
       "the <log> of the report 'accepts' names no enable state: no report was switched!"},
      {"<logs><log id='rejects' enable='false'/><log id='accepts' enable='maybe'/></logs>",
       "the enable 'maybe' is not true or false: no report was switched!"},
  };
  for (const Row& row : rows) {
    HRESULT hr = E_FAIL;
    const std::pair<int32_t, std::string> answer = Put(row.body, &hr);
    // A refused update is still a successful call: its refusal is the 400 in the result.
    EXPECT_EQ(S_OK, hr) << row.body;
    EXPECT_EQ(400, answer.first) << row.body;
    EXPECT_NE(std::string::npos, answer.second.find(row.cause)) << row.body << ": " << answer.second;
  }
  // The rows that begin with a valid log left no switch either: a body is checked whole before any
  // report is switched.
  EXPECT_TRUE(jixhostReportStateCalls().empty());
}

namespace {

// The drawn pieces of an update body: ids (configured or not, or absent)
// and enable texts with the state they name (or none, or absent).
struct DrawnId {
  // nullptr leaves the id attribute out of the drawn log.
  const char* id;  // nullptr: no id attribute
  // The index that the switch of this report records: 0 accepts, 1 rejects; -2 for ids that the
  // test configuration lacks.
  int32_t category;  // -2: not configured
};
// The refused ids differ from configured ones by case, are configured by the other tests only, or
// are empty.
const DrawnId kDrawnIds[] = {{"accepts", 0},        {"rejects", 1}, {"nope", -2}, {"Accepts", -2},
                             {"badSharedSecret", -2}, {"", -2},     {nullptr, -2}};
struct DrawnEnable {
  const char* text;  // nullptr: no enable attribute
  // The table expects "YES" and "7" to read as true, "off" as false, and "maybe", "" and "1x" to
  // be refused.
  int state;         // 1 true, 0 false, -1 not a state
};
const DrawnEnable kDrawnEnables[] = {{"true", 1}, {"false", 0}, {"YES", 1}, {"off", 0},   {" 1", 1},
                                     {"0", 0},    {"7", 1},     {"maybe", -1}, {"", -1}, {"1x", -1},
                                     {nullptr, -1}};

}  // namespace

// Every update either switches exactly the configured reports that its logs
// name, in document order, and answers 200, or answers 400 and switches
// nothing; an element or attribute that the report list does not have,
// renamed or added anywhere, is refused by name. Seeded;
// RADKYM_PROPERTY_ROUNDS makes the run longer.
TEST_F(AuthReportProviderTest, EveryUpdateSwitchesWhatItNamesOrNothing) {
  Start();
  // A fixed seed makes each run draw the same bodies, so a failing body reappears on the next run.
  std::mt19937 random(20261216);
  // The number of rounds is PropertyRounds(2) times 100.
  const int rounds = testSupport::PropertyRounds(2) * 100;
  for (int round = 0; round < rounds; ++round) {
    jixhostResetReportStates();
    // A part that the report list does not have, in any place, refuses the
    // body naming the first one in document order, before anything else is
    // judged.
    std::string unknown;
    // Only the first unknown part is kept. The body is built left to right, so that is the first
    // in document order.
    const auto stray = [&](const std::string& cause) {
      if (unknown.empty()) unknown = cause;
    };
    // The root's name is not read.
    const char* const roots[] = {"logs", "log", "reports"};
    // One draw in four picks a root from the three names, which can still be "logs"; the others
    // use "logs".
    const std::string root = random() % 4 == 0 ? roots[random() % 3] : "logs";
    std::string body = "<" + root;
    // One body in twelve gets an attribute on the root that the report list does not have.
    if (random() % 12 == 0) {
      stray("the attribute 'version' of <" + root + ">");
      body += " version='1'";
    }
    body += ">";
    // Text in the root is an unknown part; a line end with indentation is not.
    if (random() % 12 == 0) {
      stray("the text 'on' in <" + root + ">");
      body += "on";
    } else if (random() % 4 == 0) {
      body += "\n  ";  // layout
    }
    std::vector<std::pair<int32_t, bool>> expected;
    // whole turns false at the first log that cannot be switched and stays false. expected stops
    // growing then, since it is only compared when every log is valid.
    bool whole = true;
    // From zero to four logs. A body of none names nothing to switch and is refused.
    const size_t count = random() % 5;
    for (size_t i = 0; i < count; ++i) {
      // The stray element comes before the drawn log, which is still added after it.
      if (random() % 8 == 0) {
        const std::string name = random() % 2 == 0 ? "other" : "Log";
        stray("the element <" + name + "> in <" + root + ">");
        body += "<" + name + " id='accepts' enable='true'/>";
      }
      // Index modulo the table's length; the same is done for the enable texts.
      const DrawnId& id = kDrawnIds[random() % (sizeof kDrawnIds / sizeof *kDrawnIds)];
      const DrawnEnable& enable = kDrawnEnables[random() % (sizeof kDrawnEnables / sizeof *kDrawnEnables)];
      body += "<log";
      if (id.id != nullptr) body += std::string(" id='") + id.id + "'";
      // The stray attribute sits between id and enable, so a refusal cannot depend on where in the
      // element it comes.
      if (random() % 8 == 0) {
        const std::string name = random() % 2 == 0 ? "Enable" : "enabled";
        stray("the attribute '" + name + "' of <log>");
        body += " " + name + "='true'";
      }
      if (enable.text != nullptr) body += std::string(" enable='") + enable.text + "'";
      // A child element or text content makes a log refused, just as a stray attribute does.
      if (random() % 8 == 0) {
        stray("the element <enable> in <log>");
        body += "><enable/></log>";
      } else if (random() % 8 == 0) {
        stray("the text 'true' in <log>");
        body += ">true</log>";
      } else {
        body += "/>";
      }
      if (id.id == nullptr || id.category < 0 || enable.state < 0) whole = false;
      if (whole) expected.emplace_back(id.category, enable.state == 1);
    }
    body += "</" + root + ">";
    // Zero logs or any unknown part also refuse the body, however valid its logs are.
    if (count == 0 || !unknown.empty()) whole = false;
    // Without hr, Put expects S_OK, so a 400 must come back as a result and not as a failed call.
    const std::pair<int32_t, std::string> answer = Put(body);
    if (whole) {
      EXPECT_EQ(200, answer.first) << body;
      EXPECT_EQ(expected, jixhostReportStateCalls()) << body;
    } else {
      EXPECT_EQ(400, answer.first) << body;
      EXPECT_TRUE(jixhostReportStateCalls().empty()) << body;
      // Only refusals for an unknown part have their cause checked; the others are checked for
      // their status and for no switch.
      if (!unknown.empty()) {
        EXPECT_NE(std::string::npos, answer.second.find(unknown)) << body << ": " << answer.second;
      }
    }
  }
}

TEST_F(AuthReportProviderTest, StopsItsMaintenanceThread) {
  // The zero interval is read as 0 ms by the times-1000 rule that ReadsItsConfiguration shows.
  ASSERT_EQ(S_OK, StartReports("directory='" + directory + "' service_interval='0'", kColumns));
  WriteFile("accepts_20070115.csv", TenLines());
  // Twenty reads run while the maintenance thread is running. The test passes when StopAll returns
  // afterwards.
  for (int i = 0; i < 20; ++i) Read(u"log[@id='accepts']/logFile=20070115&pageSize=3");
  host.StopAll();
}

}  // namespace

namespace {

// The lines that a backward page from `from` shows, newest first, as a plain
// reading of the whole file finds them: lines that start in [low, from),
// empty ones left out, at most limit; and the new oldest offset.
std::pair<std::vector<std::string>, int32_t> ReferencePage(const std::string& file, size_t low, size_t from,
                                                            size_t limit) {
  // Each line is kept with the offset where it starts.
  std::vector<std::pair<size_t, std::string>> lines;
  // A line that starts before from is taken whole, even when it ends past from. After the last
  // line, start becomes size + 1, which ends the loop.
  for (size_t start = low; start < from;) {
    size_t end = file.find('\n', start);
    if (end == std::string::npos) end = file.size();
    // Empty lines are skipped, as the provider leaves them out of a page.
    if (end > start) lines.emplace_back(start, file.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::string> shown;
  // With fewer lines than limit, the new oldest offset is low itself.
  int32_t oldest = static_cast<int32_t>(low);
  // From the newest line backward. When the page fills, oldest is the start of the last line
  // shown. Example: from 6 with low 5 takes the line at 5 whole, and with limit 1 the page reports
  // offsetOldest 5.
  for (size_t i = lines.size(); i-- > 0 && shown.size() < limit;) {
    shown.push_back(lines[i].second);
    if (shown.size() == limit) oldest = static_cast<int32_t>(lines[i].first);
  }
  return {shown, oldest};
}

// The user values of the entries of an answer, in order.
std::vector<std::string> Users(const std::string& body) {
  std::vector<std::string> users;
  // Seven bytes skip the ' user="' text. The value runs to the next double quote, which an XML
  // attribute in double quotes never holds raw.
  for (size_t at = body.find(" user=\""); at != std::string::npos; at = body.find(" user=\"", at + 1)) {
    const size_t start = at + 7;
    users.push_back(body.substr(start, body.find('"', start) - start));
  }
  return users;
}

// The logEntry elements of an answer, in order.
std::vector<std::string> Entries(const std::string& body) {
  // An entry without attributes is "<logEntry/>".
  const auto next = [&body](size_t from) {
    // Nine is the length of "<logEntry". The next byte must be a blank or '/', so "<logEntries" is
    // passed over.
    for (size_t at = body.find("<logEntry", from); at != std::string::npos; at = body.find("<logEntry", at + 1)) {
      if (at + 9 < body.size() && (body[at + 9] == ' ' || body[at + 9] == '/')) return at;
    }
    return std::string::npos;
  };
  std::vector<std::string> entries;
  // Entries are taken only before </logEntries>. The last one ends there rather than at the end of
  // the body.
  const size_t end = body.find("</logEntries>");
  for (size_t at = next(0); at != std::string::npos && at < end;) {
    const size_t following = next(at + 1);
    // An entry runs up to the next entry or to the end of the list, so any text between entries
    // stays with the one before.
    entries.push_back(body.substr(at, (following < end ? following : end) - at));
    at = following;
  }
  return entries;
}

// The non-empty data lines of a file after its header line, newest first.
std::vector<std::string> DataLinesNewestFirst(const std::string& file) {
  std::vector<std::string> lines;
  // The first line is the header and is skipped.
  size_t start = file.find('\n') + 1;
  while (start < file.size()) {
    size_t end = file.find('\n', start);
    if (end == std::string::npos) end = file.size();
    // Empty lines are left out. A CR before a line end stays in the line, as paging reads it.
    if (end > start) lines.push_back(file.substr(start, end - start));
    start = end + 1;
  }
  return {lines.rbegin(), lines.rend()};
}

int32_t NumberAttribute(const std::string& body, const char* name) {
  const std::string value = testSupport::ParsedAttribute(body, name);
  // ParsedAttribute answers "(none)" for a missing attribute. -2 keeps that apart from the -1
  // offsets of an empty page. A value that is not a number makes std::stoi throw.
  return value == "(none)" ? -2 : std::stoi(value);
}

}  // namespace

TEST_F(AuthReportProviderTest, BackwardPagesMatchAPlainReadingOfTheFile) {
  // One column only, so each entry carries just the user value and Users can be compared with the
  // quoted lines.
  Start("<reports><report id='accepts' columns='User-Name=user'/></reports>");
  // Lines of every length around the reading window, empty ones, and a last
  // line that the host is still writing.
  std::string file = "Date\n";
  // A zero length writes an empty line. Every other value is one lowercase letter followed by
  // uppercase letters, so lines of equal length still differ.
  const size_t lengths[] = {1, 0, 8190, 8191, 8192, 8193, 20000, 0, 0, 3, 16385, 7, 40000, 2, 9000};
  for (size_t i = 0; i < sizeof lengths / sizeof lengths[0]; ++i) {
    const std::string value = lengths[i] == 0 ? "" : std::string(1, static_cast<char>('a' + i)) +
                                                          std::string(lengths[i] - 1, static_cast<char>('A' + i));
    file += value.empty() ? "\n" : "\"" + value + "\"\n";
  }
  // The last line has no line end, as a line still being written.
  file += "\"unfinished\"";
  WriteFile("accepts_20070115.csv", file);
  // low is the length of "Date\n", the start of the first data line.
  const size_t low = 5;
  for (size_t limit : {1u, 2u, 3u, 5u, 100u}) {
    // from is taken at the end of the file, inside the unfinished line, inside long lines, inside
    // the first line (low + 1), and at low, where nothing is older.
    for (size_t from : {file.size(), file.size() - 4, low + 9000, low + 8200, low + 1, low}) {
      SCOPED_TRACE("limit " + std::to_string(limit) + " from " + std::to_string(from));
      const std::string uri = "log[@id='accepts']/logFile=20070115&pageSize=" + std::to_string(limit) +
                              "&offsetOldest=" + std::to_string(from) + "&offsetNewest=" + std::to_string(file.size()) +
                              "&offsetOldestGuard=" + std::to_string(low) +
                              "&offsetNewestGuard=" + std::to_string(file.size());
      // The client's guards are the whole data range, and offsetNewest is the end of the file.
      const std::string body = Read(std::u16string(uri.begin(), uri.end()));
      const auto [expected, oldest] = ReferencePage(file, low, from, limit);
      std::vector<std::string> users;
      // An offset inside a line shows the line whole, up to its line end.
      for (const std::string& line : expected) users.push_back(line.substr(1, line.size() - 2));
      const std::vector<std::string> shown = Users(body);
      ASSERT_EQ(users.size(), shown.size());
      for (size_t i = 0; i < users.size(); ++i) EXPECT_EQ(users[i], shown[i]) << i;
      EXPECT_EQ(oldest, NumberAttribute(body, "offsetOldest"));
      // offsetNewest answers the from that was passed in, not the end of the last line shown.
      EXPECT_EQ(static_cast<int32_t>(from), NumberAttribute(body, "offsetNewest"));
    }
  }
}

TEST_F(AuthReportProviderTest, ALongLineWithoutLineEndIsShownOnce) {
  Start("<reports><report id='accepts' columns='User-Name=user'/></reports>");
  // One mebibyte after an open quote, with no closing quote and no line end.
  const std::string big(1 << 20, 'x');
  WriteFile("accepts_20070115.csv", "\"first\"\n\"" + big);
  // Error logging is turned on so the report of the unfinished line can be counted.
  jixhostLoggingTest::SetEnabled("Provider", "Error", true);
  jixhostLoggingTest::ClearMessages();
  const std::string body = Read(u"log[@id='accepts']/logFile=20070115&pageSize=2");
  const std::vector<std::string> users = Users(body);
  ASSERT_EQ(2u, users.size());
  // The open quote of the unfinished value stays a part of it.
  EXPECT_EQ("\"" + big, std::string("\"") + users[0].substr(users[0].size() - big.size()));
  EXPECT_EQ("first", users[1]);
  // The file has no header, so the oldest line starts at offset 0.
  EXPECT_EQ(0, NumberAttribute(body, "offsetOldest"));
  // The unfinished line is reported once.
  size_t reports = 0;
  for (const auto& message : jixhostLoggingTest::Messages()) {
    // A single count of the message shows that the unfinished line, read for the page, is reported
    // only once.
    if (message.text.find("Read error in Auth Reports.") != std::string::npos) ++reports;
  }
  EXPECT_EQ(1u, reports);
}

TEST_F(AuthReportProviderTest, EveryAttributeValueIsEscaped) {
  // The configured id is the entity form of '<', so the report's id is 'a<b'. The listing must
  // escape it again.
  Start("<reports><report id='a&lt;b' columns='Date=date,Time=time,User-Name=user'/></reports>");
  EXPECT_EQ(std::string(kDeclaration) + "<logs><log id=\"a&lt;b\" enable=\"false\"/></logs>", Read(u""));
  // The time attribute too, and the date part of a file name.
  WriteFile("a<b_2007&<15.csv", "\"2007/01/15\",\"13:4<:0>\",\"u\"\n");
  const std::string files = Read(u"log[@id='a<b']/logFilesAvailable");
  EXPECT_NE(std::string::npos, files.find("<log id=\"a&lt;b\" enable=\"false\"><logFilesAvailable>")) << files;
  EXPECT_NE(std::string::npos, files.find("<logFile name=\"2007&amp;&lt;15\"/>")) << files;
  // The query carries the '&' and '<' of the file's date part as backslash-hex escapes, because a
  // raw '&' separates query keys.
  const std::string page = Read(u"log[@id='a<b']/logFile=2007\\26\\3C15&pageSize=1");
  EXPECT_NE(std::string::npos, page.find("<logEntry time=\"2007/01/15 13:4&lt;:0&gt;\" user=\"u\"/>")) << page;
}

TEST_F(AuthReportProviderTest, DownloadsAreReadFromTheFileWhenAskedFor) {
  Start();
  WriteFile("accepts_20070115.csv", "before");
  weltUnicodeString uri;
  uri = u"log[@id='accepts']/logFile=20070115&download";
  weltPtr<IUnknown> answer;
  weltUnicodeString second;
  // The answer is taken directly so its content can be read later than its length.
  ASSERT_EQ(S_OK, Resources()->GetResource(uri.m_str, &answer, &second));
  weltPtr<IZepMediaContent> media;
  ASSERT_EQ(S_OK, answer.QueryInterface(&media));
  int32_t length = 0;
  ASSERT_EQ(S_OK, media->GetContentLength(&length));
  // The length is fixed when the answer is made, from the file as it then was.
  EXPECT_EQ(6, length);
  // The answer holds the open file, not its bytes.
  WriteFile("accepts_20070115.csv", "after!");
  std::string body(6, '\0');
  ASSERT_EQ(S_OK, media->GetContent(reinterpret_cast<uint8_t*>(&body[0]), length));
  EXPECT_EQ("after!", body);
}

TEST_F(AuthReportProviderTest, AnIdThatMatchesOnlyOnceNarrowedNamesNoReport) {
  Start();
  WriteFile("accepts_20070115.csv", Line(1));
  // U+0161 narrows to "a".
  EXPECT_EQ("(no answer)", Read(u"log[@id='\u0161ccepts']/logFilesAvailable", nullptr, E_INVALIDARG));
  // The plain id is answered, so the refusal above comes from the wide character alone.
  EXPECT_NE("(no answer)", Read(u"log[@id='accepts']/logFilesAvailable"));
}

TEST_F(AuthReportProviderTest, UrlsAreLoggedWithoutRawLineBreaks) {
  Start();
  jixhostLoggingTest::SetEnabled("Provider", "Error", true);
  jixhostLoggingTest::ClearMessages();
  // A line break in the path of a malformed uri, and one inside a report id that is not
  // configured. Each refusal logs one message.
  EXPECT_EQ("(no answer)", Read(u"log[@id='accepts']\r\nforged line", nullptr, E_INVALIDARG));
  EXPECT_EQ("(no answer)", Read(u"log[@id='nothing\r\nforged']/logFilesAvailable", nullptr, E_INVALIDARG));
  const std::vector<jixhostLoggingTest::Message> messages = jixhostLoggingTest::Messages();
  ASSERT_EQ(2u, messages.size());
  for (const auto& message : messages) {
    // Only the message's own final line end remains.
    EXPECT_EQ(message.text.size() - 1, message.text.find_first_of("\r\n")) << message.text;
    // The break appears as the four characters backslash r backslash n.
    EXPECT_NE(std::string::npos, message.text.find("\\r\\n")) << message.text;
  }
}

TEST_F(AuthReportProviderTest, SearchesFindWhatTheLineFilterFindsLineByLine) {
  Start();
  // Lines of every shape the filter meets: quoted commas, doubled quotes,
  // empty and short user values, lines that end before the user column,
  // CR LF, empty lines, long lines across the reading windows, a last line
  // without its line end, and a header line.
  const std::string users[] = {"alice", "al", "", "a", "bob", "albert", "a,b", "\xe9t\xe9", "ALICE"};
  std::string newer = kHeader;
  size_t emptyLines = 0;
  for (int i = 0; i < 600; ++i) {
    char time[16];
    // Times come from i: hour 10 + i / 3600 (10 for every line here), minute (i / 60) % 60, second
    // i % 60. Example: i = 125 gives 10:02:05.
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", 10 + i / 3600, (i / 60) % 60, i % 60);
    const std::string date = "\"2007/01/15\",\"" + std::string(time) + "\",";
    // One line in three carries an extra column after the client.
    const std::string client = i % 3 == 0 ? "\"nas1\"" : i % 3 == 1 ? "\"nas2\"" : "\"nas1\",\"extra\"";
    std::string line;
    // The tests are checked in this order, so i = 0 is a long line and i = 75 is long rather than
    // empty. Long users start with "al", so al* finds them.
    if (i % 25 == 0) {
      line = date + "\"al" + std::string(30000 + i, 'x') + "\"," + client;
    } else if (i % 17 == 0) {
      line = "";
    } else if (i % 13 == 0) {
      // The line ends after the time value, before the user column.
      line = date.substr(0, date.size() - 1);
    } else if (i % 11 == 0) {
      // The user value holds a doubled quote.
      line = date + "\"x\"\"y\"," + client;
    } else {
      line = date + "\"" + users[i % 9] + "\"," + client;
    }
    // One line in seven ends with CR LF. The CR is added after the shape is chosen, so even an
    // empty line can get it.
    if (i % 7 == 0) line += "\r";
    if (line.empty()) ++emptyLines;
    // The last line gets no line end.
    newer += line + (i == 599 ? "" : "\n");
  }
  std::string older = kHeader;
  // The older file holds five matches of al*, so a search reaches it once the newer file is read
  // through.
  for (int i = 0; i < 5; ++i) older += "\"2007/01/14\",\"09:00:0" + std::to_string(i) + "\",\"al" + std::to_string(i) + "\",\"nas1\"\n";
  WriteFile("accepts_20070115.csv", newer);
  WriteFile("accepts_20070114.csv", older);

  // Paging shows every line unfiltered, each as the search shows it.
  struct Shown {
    std::vector<std::string> lines;
    std::vector<std::string> entries;
  };
  std::vector<Shown> files;
  for (const auto& [date, text] : {std::pair<std::string, std::string>{"20070115", newer}, {"20070114", older}}) {
    const std::string uri = "log[@id='accepts']/logFile=" + date + "&pageSize=1000";
    // A page of 1000 shows every line of either file, newest first, so entries[i] is the
    // provider's rendering of lines[i].
    files.push_back({DataLinesNewestFirst(text), Entries(Read(std::u16string(uri.begin(), uri.end())))});
    ASSERT_EQ(files.back().lines.size(), files.back().entries.size()) << date;
  }

  radJixReport::ReportMap report(u"accepts");
  // The reference filter is given the columns that kColumns configures, with empty attribute
  // names.
  for (const char16_t* column : {u"Date", u"Time", u"User-Name", u"RADIUS-Client"}) report.AddColumn(column, u"");
  const std::u16string queries[] = {
      u"user=al*&maxReturns=1000",
      u"user=al*&maxReturns=7",
      u"user=al*&maxReturns=15",
      u"user=alice&maxReturns=1000",
      u"user=a,b&maxReturns=1000",
      u"user=x&maxReturns=1000",
      u"user=nobody-at-all&maxReturns=1000",
      u"radiusClient=nas1&maxReturns=1000",
      u"radiusClient=nas2&user=al*&maxReturns=1000",
      u"radiusClient=nas1&user=al*&maxReturns=1000",
      u"oldestDate=20070115&oldestTime=10:05:00&newestDate=20070115&newestTime=10:06:30&maxReturns=1000",
      u"oldestDate=20070114&newestDate=20070114&user=al*&maxReturns=3",
  };
  for (const std::u16string& query : queries) {
    const std::string shown(query.begin(), query.end());
    radJixReport::RequestState request;
    // ParseGetUrl fills request from the same query, maxReturns and the filter fields included.
    ASSERT_TRUE(radJixReport::ParseGetUrl(request, u"log[@id='accepts']/" + query)) << shown;
    std::vector<std::string> expected;
    // Newer file first and each file from its last line up, keeping the first maxReturns matches:
    // the order a search answers in.
    for (const Shown& file : files) {
      for (size_t i = 0; i < file.lines.size(); ++i) {
        if (expected.size() < static_cast<size_t>(request.maxReturns) &&
            ReferenceLineMatchesFilter(request, report, file.lines[i])) {
          expected.push_back(file.entries[i]);
        }
      }
    }
    jixhostLoggingTest::SetEnabled("Provider", "Error", true);
    jixhostLoggingTest::ClearMessages();
    const std::vector<std::string> found = Entries(Read(u"log[@id='accepts']/" + query));
    ASSERT_EQ(expected.size(), found.size()) << shown;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], found[i]) << shown << " entry " << i;
    // Only a search with the full limit is sure to read every line, so only then are the line
    // messages counted.
    if (request.maxReturns == 1000) {
      // Every empty line is reported once, and the unfinished last line.
      size_t empty = 0;
      size_t unfinished = 0;
      for (const auto& message : jixhostLoggingTest::Messages()) {
        if (message.text.find("Read an empty line") != std::string::npos) ++empty;
        if (message.text.find("Read error in Auth Reports.") != std::string::npos) ++unfinished;
      }
      // One message for each empty line written, and one for the unfinished last line.
      EXPECT_EQ(emptyLines, empty) << shown;
      EXPECT_EQ(1u, unfinished) << shown;
    }
  }
}

// A report file that is a link answers as the file it points at when that
// lies in the report folder, and as no file at all when it does not: it is
// neither listed, paged, searched nor downloaded.
TEST_F(AuthReportProviderTest, ReportFilesThatLeadOutOfTheFolderAreNoFiles) {
  Start();
  // A folder outside the report folder holds a real report file, to be reached through links.
  const testSupport::ScratchFolder scratch("radkym-outside");
  ASSERT_FALSE(scratch.Path().empty());
  const std::string outside = scratch.Path();
  std::ofstream(outside + "/accepts_20070115.csv", std::ios::binary) << TenLines();
  char cwd[4096];
  ASSERT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
  // From the report folder up to "/": a relative target is read from the
  // link's folder.
  std::string up = "../";
  // One "../" for each '/' of cwd that is not the last character, and one for the report folder
  // itself. Example: for a cwd of /a/b this gives "../../../", enough to reach "/" from the report
  // folder.
  for (const char* c = cwd; *c != '\0'; ++c) up += *c == '/' && c[1] != '\0' ? "../" : "";

  const std::u16string reads[] = {u"log[@id='accepts']/logFilesAvailable",
                                  u"log[@id='accepts']/logFile=20070115&pageSize=3",
                                  u"log[@id='accepts']/user=user*&maxReturns=4",
                                  u"log[@id='accepts']/logFile=20070115&download"};
  // A download of no file fails: its failure stands for its answer.
  auto answers = [&] {
    std::vector<std::string> all;
    for (const std::u16string& uri : reads) {
      weltUnicodeString text;
      text.Attach(weltUnicodeString::AllocateCopy(uri.data(), static_cast<uint32_t>(uri.size())));
      weltPtr<IUnknown> answer;
      weltUnicodeString second;
      const HRESULT hr = Resources()->GetResource(text.m_str, &answer, &second);
      // A download fails rather than answering. Its HRESULT stands in for its answer, and other
      // reads are read again through Read.
      all.push_back(FAILED(hr) ? "(failed " + std::to_string(hr) + ")" : Read(uri));
    }
    return all;
  };
  // Without a file, and then with a plain one: the two sets of answers must differ, or the rows
  // below could not tell the cases apart.
  const std::vector<std::string> none = answers();
  WriteFile("accepts_20070115.csv", TenLines());
  const std::vector<std::string> plain = answers();
  ::unlink((directory + "/accepts_20070115.csv").c_str());
  ASSERT_NE(none, plain);

  struct Row {
    const char* what;
    std::string target;
    bool inFolder;
  };
  // hop.csv is a link that itself leads outside. missing.csv does not exist. kept.txt is a plain
  // file of the report folder, reached by a relative and by an absolute target.
  const Row rows[] = {
      {"a file of another folder, absolute", outside + "/accepts_20070115.csv", false},
      {"a file of another folder, relative", up + outside.substr(1) + "/accepts_20070115.csv", false},
      {"a system file", "/etc/passwd", false},
      {"a link to a link that leaves", "hop.csv", false},
      {"nothing", "missing.csv", false},
      {"a file of the folder", "kept.txt", true},
      {"a file of the folder by its full path", std::string(cwd) + "/" + directory + "/kept.txt", true},
  };
  for (const Row& row : rows) {
    // All three names are made fresh for each row and removed after it, since symlink fails on an
    // existing name.
    WriteFile("kept.txt", TenLines());
    ASSERT_EQ(0, ::symlink((outside + "/accepts_20070115.csv").c_str(), (directory + "/hop.csv").c_str()));
    ASSERT_EQ(0, ::symlink(row.target.c_str(), (directory + "/accepts_20070115.csv").c_str())) << row.what;
    // A link that stays in the folder answers exactly as the plain file did; every other row
    // answers as no file at all.
    EXPECT_EQ(row.inFolder ? plain : none, answers()) << row.what;
    for (const char* name : {"accepts_20070115.csv", "hop.csv", "kept.txt"}) ::unlink((directory + "/" + name).c_str());
  }
}

namespace {

using testSupport::DescriptorLimit;
using testSupport::OpenDescriptors;

// A one-line report file for each of count days, user u0 in the oldest.
std::vector<std::pair<std::string, std::string>> OneLineFiles(int count) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < count; ++i) {
    char name[32];
    // The part after the report id is 2026 followed by i in four digits. Example: i = 7 gives
    // accepts_20260007.csv. Names sort by i, so u0 is in the oldest file.
    std::snprintf(name, sizeof name, "accepts_2026%04d.csv", i);
    files.emplace_back(name, "\"2026/01/01\",\"10:00:00\",\"u" + std::to_string(i) + "\",\"nas\"\n");
  }
  return files;
}

}  // namespace

TEST_F(AuthReportProviderTest, SearchesEveryFileWithFewDescriptors) {
  Start();
  // Two hundred files, with the descriptor limit below set far smaller.
  for (const auto& [name, text] : OneLineFiles(200)) WriteFile(name, text);
  // Room for what the process holds and a few more, far fewer than the
  // files: a search that kept every file open would run out half-way.
  const size_t held = OpenDescriptors();
  // The limit is what the process holds now, plus kOpenFilesKept, plus 8 to spare.
  DescriptorLimit few(static_cast<rlim_t>(held + radJixReport::kOpenFilesKept + 8));
  ASSERT_TRUE(few.Held());
  // u0 is only in the oldest file, so this search must reach the last of the 200 files.
  const std::string oldest = Read(u"log[@id='accepts']/user=u0&maxReturns=5");
  const std::string all = Read(u"log[@id='accepts']/user=u*&maxReturns=1000");
  // The limit is lifted before any expectation, so failure output never runs short of descriptors.
  ASSERT_TRUE(few.Restore());
  EXPECT_EQ(std::vector<std::string>{"u0"}, Users(oldest)) << oldest;
  const std::vector<std::string> users = Users(all);
  ASSERT_EQ(200u, users.size());
  // All 200 are found, newest file first: u199 to u0.
  EXPECT_EQ("u199", users.front());
  EXPECT_EQ("u0", users.back());
  // Nothing stays open after the request.
  EXPECT_EQ(held, OpenDescriptors());
}

TEST_F(AuthReportProviderTest, AReportFileThatCannotBeReadRefusesTheRead) {
  Start();
  WriteFile("accepts_20070116.csv", "\"2007/01/16\",\"09:00:00\",\"alice\",\"nas1\"\n");
  // Beyond what 32-bit positions can tell; sparse, so it takes no room.
  const std::string big = directory + "/accepts_20070115.csv";
  const int file = ::open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_LE(0, file);
  // INT32_MAX + 1 bytes; ftruncate extends the file without writing its data.
  ASSERT_EQ(0, ::ftruncate(file, static_cast<off_t>(INT32_MAX) + 1));
  ::close(file);
  const std::string path = "./" + directory + "/accepts_20070115.csv";
  jixhostLoggingTest::SetEnabled("Provider", "Error", true);
  struct Row {
    std::u16string uri;
    std::string logged;
  };
  // A search for alice takes five results, so after the newer file it goes on to the large file
  // and fails there. With one result it stops after the newer file. Paging and downloading the
  // large file fail too, each with its own logged line.
  const Row rows[] = {
      {u"log[@id='accepts']/user=alice&maxReturns=5", "can't open file " + path + " for search\n"},
      {u"log[@id='accepts']/user=*&maxReturns=1", ""},
      {u"log[@id='accepts']/logFile=20070115&pageSize=3", "can't open file " + path + "\n"},
      {u"log[@id='accepts']/logFile=20070115&download", "can't open file " + path + "\n"},
  };
  for (const Row& row : rows) {
    const std::string uri(row.uri.begin(), row.uri.end());
    jixhostLoggingTest::ClearMessages();
    if (row.logged.empty()) {
      // A search that has found enough in the newer files never gets there.
      EXPECT_EQ(std::vector<std::string>{"alice"}, Users(Read(row.uri))) << uri;
      continue;
    }
    // The failure is E_FAIL, not E_INVALIDARG: the read was well formed, and the file could not be
    // read.
    EXPECT_EQ("(no answer)", Read(row.uri, nullptr, E_FAIL)) << uri;
    EXPECT_NE(std::string::npos, LastHandled().find("the report file " + path + " could not be read"))
        << uri << ": " << LastHandled();
    bool logged = false;
    // The row's logged text must match one whole message.
    for (const auto& message : jixhostLoggingTest::Messages()) logged = logged || message.text == row.logged;
    EXPECT_TRUE(logged) << uri;
  }
  // The file list still names it.
  EXPECT_NE(std::string::npos, Read(u"log[@id='accepts']/logFilesAvailable").find("<logFile name=\"20070115\"/>"));
}

// Files that share a date part (names that differ in case) or have none are
// each listed under a name that is never empty, and a search reads every
// file that the list shows.
TEST_F(AuthReportProviderTest, FilesOfOneDatePartAreEachListedAndSearched) {
  Start();
  // Two lines with the same user for each file, so each file's lines count twice in the result.
  auto lines = [](const std::string& day, const std::string& user) {
    return "\"2026/01/" + day + "\",\"10:00:00\",\"" + user + "\",\"nas\"\n\"2026/01/" + day + "\",\"11:00:00\",\"" +
           user + "\",\"nas\"\n";
  };
  struct Row {
    std::string what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string names;
    std::vector<std::string> users;
  };
  // The first row's names differ only in case, and each is listed under the same date part. The
  // second row's names have parts of ten and of nine digits, which are no date parts; each is
  // listed under its whole part.
  const Row rows[] = {
      {"one date part in two letter cases",
       {{"accepts_20260101.csv", lines("01", "al1")}, {"ACCEPTS_20260101.CSV", lines("01", "al2")}},
       "<logFile name=\"20260101\"/><logFile name=\"20260101\"/>",
       {"al1", "al1", "al2", "al2"}},
      {"two names of no date part",
       {{"accepts_2026010199.csv", lines("02", "al1")}, {"accepts_202601019.csv", lines("03", "al2")}},
       "<logFile name=\"2026010199\"/><logFile name=\"202601019\"/>",
       {"al1", "al1", "al2", "al2"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const auto& [name, text] : row.files) WriteFile(name, text);
    EXPECT_EQ(std::string(kDeclaration) + "<log id=\"accepts\" enable=\"false\"><logFilesAvailable>" + row.names +
                  "</logFilesAvailable></log>",
              Read(u"log[@id='accepts']/logFilesAvailable"));
    std::vector<std::string> users = Users(Read(u"log[@id='accepts']/user=al*&maxReturns=100"));
    // Sorted, because the order of two files with one date part is not what is checked here.
    std::sort(users.begin(), users.end());
    EXPECT_EQ(row.users, users);
    // Both files are removed so the next row lists only its own.
    for (const auto& file : row.files) ::unlink((directory + "/" + file.first).c_str());
  }
}

// A line too long for a search window is read for the filter as far as the
// filter looks, however far beyond what an answer carries that is: the
// user of a line whose first value is longer than the answer limit is
// still compared, never taken as a match unseen.
TEST_F(AuthReportProviderTest, ALongLineIsFilteredByItsWholeValues) {
  Start();
  // The first value of the first line is 600 KiB, so it fills more than an answer of 1000 bytes
  // carries.
  const std::string longValue(600 * 1024, 'd');
  WriteFile("accepts_20070115.csv", "\"" + longValue + "\",\"10:00:00\",\"bob\",\"nas\"\n" +
                                        "\"2007/01/15\",\"11:00:00\",\"alice\",\"nas\"\n");
  struct Row {
    uint64_t limit;
    std::u16string query;
    std::vector<std::string> users;
  };
  // With the default limit both users are found whole. With 1000, alice is found, and a date bound
  // finds only the short line. Bob's line is still matched by its user, though its entry shows no
  // user.
  const Row rows[] = {
      {CRadJixAuthReportProvider::kAnswerLimit, u"user=alice&maxReturns=10", {"alice"}},
      {1000, u"user=alice&maxReturns=10", {"alice"}},
      {1000, u"user=bob&maxReturns=10", {}},
      {1000, u"oldestDate=20070101&maxReturns=10", {"alice"}},
      {CRadJixAuthReportProvider::kAnswerLimit, u"user=bob&maxReturns=10", {"bob"}},
  };
  for (const Row& row : rows) {
    const std::string query(row.query.begin(), row.query.end());
    // SetAnswerLimit changes how many bytes an answer carries, without a restart.
    Provider().SetAnswerLimit(row.limit);
    const std::string body = Read(u"log[@id='accepts']/" + row.query);
    if (row.limit == 1000 && row.query == u"user=bob&maxReturns=10") {
      // Found by its user, and shown in part: the long value fills the
      // answer.
      EXPECT_EQ(1u, Entries(body).size()) << query;
      EXPECT_NE(std::string::npos, body.find("partial=\"true\"")) << query;
      continue;
    }
    // A search by user must find bob with the default limit too, so the long first value never
    // stops the user column from being read.
    EXPECT_EQ(row.users, Users(body)) << row.limit << " " << query;
    // An entry of the long line shows no user when the answer ends inside
    // its first value.
    EXPECT_EQ(row.users.size(), Entries(body).size()) << row.limit << " " << query;
  }
  // The default is set back after the rows.
  Provider().SetAnswerLimit(CRadJixAuthReportProvider::kAnswerLimit);
}

// A report folder whose listing breaks off refuses the list and the search
// and names the folder, rather than answering the files listed before the
// break as all of them.
TEST_F(AuthReportProviderTest, AReportFolderWhoseListingBreaksOffRefusesTheRead) {
  Start();
  for (const auto& [name, text] : OneLineFiles(10)) WriteFile(name, text);
  const std::string folder = "./" + directory + "/";
  jixhostLoggingTest::SetEnabled("Provider", "Error", true);
  for (const std::u16string& uri : {std::u16string(u"log[@id='accepts']/logFilesAvailable"),
                                    std::u16string(u"log[@id='accepts']/user=u*&maxReturns=50")}) {
    const std::string shown(uri.begin(), uri.end());
    zepRuntimeTest_FailListing(folder, 5, EIO);
    jixhostLoggingTest::ClearMessages();
    EXPECT_EQ("(no answer)", Read(uri, nullptr, E_FAIL)) << shown;
    zepRuntimeTest_FailListing("", 0, 0);
    EXPECT_NE(std::string::npos, LastHandled().find("the report folder " + folder + " could not be read"))
        << shown << ": " << LastHandled();
    bool logged = false;
    for (const auto& message : jixhostLoggingTest::Messages()) {
      logged = logged || message.text == "can't read report folder " + folder + "\n";
    }
    EXPECT_TRUE(logged) << shown;
    // Read whole once the listing holds.
    const std::string whole = Read(uri);
    size_t count = Users(whole).size();
    for (size_t at = whole.find("<logFile "); at != std::string::npos; at = whole.find("<logFile ", at + 1)) ++count;
    EXPECT_EQ(10u, count) << shown;
  }
}

TEST_F(AuthReportProviderTest, ALineLongerThanAnAnswerCarriesIsShownInPart) {
  Start("<reports><report id='accepts' columns='User-Name=user'/></reports>");
  // The long value is 5000 bytes and 5002 with its quotes. The file is 5 + 5003 + 8 = 5016 bytes,
  // which is offsetNewest below.
  const std::string file = "Date\n\"" + std::string(5000, 'x') + "\"\n\"short\"\n";
  WriteFile("accepts_20070115.csv", file);
  // Exactly 24 bytes, so with a limit of 24 nothing is left for the long line's value.
  const std::string shortEntry = "<logEntry user=\"short\"/>";
  struct Row {
    uint64_t limit;
    std::string longEntry;
  };
  const Row rows[] = {
      {CRadJixAuthReportProvider::kAnswerLimit, "<logEntry user=\"" + std::string(5000, 'x') + "\"/>"},
      // The short entry takes 24 bytes of the 1000; the rest shows the
      // opening quote and 975 bytes of the value.
      {1000, "<logEntry user=\"" + std::string(975, 'x') + "\" partial=\"true\" lineLength=\"5002\"/>"},
      {24, "<logEntry partial=\"true\" lineLength=\"5002\"/>"},
  };
  jixhostLoggingTest::SetEnabled("Provider", "Error", true);
  for (const Row& row : rows) {
    Provider().SetAnswerLimit(row.limit);
    jixhostLoggingTest::ClearMessages();
    const std::string body = Read(u"log[@id='accepts']/logFile=20070115&pageSize=5");
    // Backward, the short line is the newer and comes first. Both lines fit the page, so
    // offsetOldest is 5, the start of the first data line.
    EXPECT_EQ(PageHeader(5, static_cast<int32_t>(file.size()), 5, static_cast<int32_t>(file.size())) + shortEntry +
                  row.longEntry + kFooter,
              body)
        << row.limit;
    bool told = false;
    for (const auto& message : jixhostLoggingTest::Messages()) {
      told = told || message.text.find("is longer than an answer carries") != std::string::npos;
    }
    // A line is reported as too long exactly when its entry is marked partial.
    EXPECT_EQ(row.longEntry.find("partial") != std::string::npos, told) << row.limit;
  }
  Provider().SetAnswerLimit(CRadJixAuthReportProvider::kAnswerLimit);
}

TEST_F(AuthReportProviderTest, LongValuesAreEscapedAsWholeValues) {
  Start("<reports><report id='accepts' columns='User-Name=user'/></reports>");
  // Two-byte characters across every boundary of the pieces in which a long
  // value is escaped, and bytes that the escape rewrites.
  std::string value = "a";
  // 100000 two-byte characters after one byte, and then 50000 three-byte characters, so a split at
  // any fixed piece size falls inside some character.
  for (int i = 0; i < 100000; ++i) value += "\xC3\xA9";
  // A control byte, the two markup characters and a byte that is never valid UTF-8, each rewritten
  // by the escape.
  value += "\x01<&\xFF";
  for (int i = 0; i < 50000; ++i) value += "\xE2\x82\xAC";
  WriteFile("accepts_20070115.csv", "\"" + value + "\"\n");
  std::string escaped = value;
  // The expected text is the whole value escaped at once by EscapeHostXml.
  radProviderUtility::EscapeHostXml(escaped);
  // Backward paging, forward paging and a search read the value in different ways; each must
  // escape it as one whole.
  for (const std::u16string& uri : {std::u16string(u"log[@id='accepts']/logFile=20070115&pageSize=1"),
                                    std::u16string(u"log[@id='accepts']/logFile=20070115&pageSize=1&direction=up"),
                                    std::u16string(u"log[@id='accepts']/user=a*&maxReturns=1")}) {
    const std::vector<std::string> users = Users(Read(uri));
    ASSERT_EQ(1u, users.size()) << std::string(uri.begin(), uri.end());
    // EXPECT_TRUE on the comparison keeps a mismatch from printing two values of several hundred
    // kilobytes.
    EXPECT_TRUE(users[0] == escaped) << std::string(uri.begin(), uri.end());
  }
}
