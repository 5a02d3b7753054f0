// The version-information provider: the configured compatible versions, the
// answer, and the verdict on a client's compatibility question.
#include "jix/CRadJixVersionInfoProvider.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/CRadKymCollectionDocument.h"
#include "jixFixture.h"

namespace {

// The whole message a PUT carries when the provider answers 200. The refusal and failure texts
// share its prefix, so the tests compare the full string, trailing blank line included.
const char kSuccessMessage[] =
    "Exception occured during UpdateResource: CRadJixVersionInfoProvider::UpdateResource:  success!\n\n";
// The message that every row with status 500 expects in TheCompatibilityVerdict.
const char kFailureMessage[] =
    "Exception occured during UpdateResource: CRadJixVersionInfoProvider::UpdateResource:  failure!\n\n";
// A question that cannot be answered as sent: the message names why.
const char kRefusedMessage[] =
    "Exception occured during UpdateResource: CRadJixVersionInfoProvider::UpdateResource:  Invalid Request, ";

// Builds the GET body the provider is expected to give. The brand is spliced in as the test set
// it, and major, minor and build are written here as 6, 18 and 1. The versions element is copied
// verbatim, so expected versions must use double-quoted attributes as the provider writes them.
std::string Answer(const std::string& brand, const std::string& versions) {
  return "<versionInfo brand=\"" + brand + "\" major=\"6\" minor=\"18\" build=\"1\">" + versions + "</versionInfo>";
}

// A media-content body holding the bytes.
weltPtr<IUnknown> Body(const std::string& bytes) {
  // Wraps the bytes in a collection document and hands it back as IUnknown. UpdateResource and
  // GetProvider then receive it the way they receive a request body. The length is narrowed to 32
  // bits for AppendBody.
  weltPtr<weltObject<CRadKymCollectionDocument>> document;
  zepCreateInstance(&document);
  document->AppendBody(bytes.data(), static_cast<uint32_t>(bytes.size()));
  weltPtr<IUnknown> body;
  document->QueryInterface(weltSystemIDs::IUnknown, reinterpret_cast<void**>(&body));
  return body;
}

// Reads the status a result carries. A missing result gives -1, so a call that produced no result
// fails the caller's comparison with 200 or 500 instead of dereferencing null. A failing GetStatus
// is recorded as a test failure, and whatever status then holds is returned.
int32_t StatusOf(IZepResult* result) {
  int32_t status = -1;
  if (result != nullptr) {
    EXPECT_EQ(S_OK, result->GetStatus(&status));
  }
  return status;
}

// Gives every test below the shared host and the StartNew, Get, Put and Create helpers of
// JixProviderTest under one suite name.
class VersionInfoTest : public JixProviderTest {};

// Each row starts its own provider with its own configuration and stops it at the end, so no row
// sees another row's versions.
TEST_F(VersionInfoTest, AnswersTheConfiguredVersions) {
  struct Row {
    const char* what;
    const char* configuration;
    const char* versions;
  };
  // In "blanks, signs and letters", ' 5' reads as 5 past the leading blank and '-2' as 4294967294,
  // the unsigned 32-bit form of -2. 'x' and '' read as 0, '7 8' stops at the blank as 7, and build
  // '-1' leaves no build attribute at all. In "out of range", 99999999999 minus 23 × 4294967296
  // leaves 1215752191.
  const Row rows[] = {
      {"none configured", "", "<compatibleVersions/>"},
      {"two lists, in document order",
       "<compatibleVersions><version major='6' minor='18' build='1'/></compatibleVersions><other/>"
       "<compatibleVersions><version major='5'/></compatibleVersions>",
       "<compatibleVersions><version major=\"6\" minor=\"18\" build=\"1\"/><version major=\"5\"/></compatibleVersions>"},
      {"only major", "<compatibleVersions><version major='7'/></compatibleVersions>",
       "<compatibleVersions><version major=\"7\"/></compatibleVersions>"},
      {"no attributes", "<compatibleVersions><version/></compatibleVersions>",
       "<compatibleVersions><version/></compatibleVersions>"},
      {"blanks, signs and letters",
       "<compatibleVersions><version major=' 5' minor='-2' build='x'/>"
       "<version major='- 3' minor='+4' build=''/>"
       "<version major='&#9;&#10;12abc' minor='7 8' build='-1'/></compatibleVersions>",
       "<compatibleVersions><version major=\"5\" minor=\"4294967294\" build=\"0\"/>"
       "<version major=\"4294967293\" minor=\"0\" build=\"0\"/><version major=\"12\" minor=\"7\"/></compatibleVersions>"},
      // Numbers beyond 32 bits keep their low 32 bits.
      {"out of range",
       "<compatibleVersions><version major='99999999999' minor='-2147483648' build='4294967297'/></compatibleVersions>",
       "<compatibleVersions><version major=\"1215752191\" minor=\"2147483648\" build=\"1\"/></compatibleVersions>"},
      {"only direct children named exactly",
       "<compatibleVersions><group><version major='1'/></group><Version major='2'/><version major='3'/>"
       "</compatibleVersions><version major='4'/><CompatibleVersions><version major='5'/></CompatibleVersions>",
       "<compatibleVersions><version major=\"3\"/></compatibleVersions>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The provider takes any URI under its root, with or without the trailing slash and with a
    // deeper path or a query.
    weltPtr<IUnknown> provider = StartNew<CRadJixVersionInfoProvider>("/version/", row.configuration);
    ASSERT_TRUE(!!provider);
    // Every one of these GETs must give the same document.
    EXPECT_EQ(Answer("0", row.versions), Get("/version/"));
    EXPECT_EQ(Answer("0", row.versions), Get("/version"));
    EXPECT_EQ(Answer("0", row.versions), Get("/version/any/path?x=1"));
    // Stops the row's provider before the next row starts another on the same URI.
    host.StopAll();
  }
}

// The brand attribute is the host's branding state, printed as an unsigned number. With four
// answers and one ping, the expected four GetBranding calls mean the ping's <ok/> does not ask the
// host.
TEST_F(VersionInfoTest, TheBrandIsTheHostsUnsigned) {
  weltPtr<IUnknown> provider = StartNew<CRadJixVersionInfoProvider>("/version/");
  ASSERT_TRUE(!!provider);
  for (const char* brand : {"0", "3", "9", "4294967295"}) {
    ASSERT_TRUE(jixhostSetState("branding", brand));
    EXPECT_EQ(Answer(brand, "<compatibleVersions/>"), Get("/version/"));
  }
  EXPECT_EQ("<ok/>", Get("/version/ping"));
  EXPECT_EQ(4u, jixhostCallCount(jixhostCall::GetBranding));
}

// Each start reads the configuration afresh: the versions are listed once
// however often the provider was started.
TEST_F(VersionInfoTest, ARestartListsEachVersionOnce) {
  weltPtr<IUnknown> provider = StartNew<CRadJixVersionInfoProvider>(
      "/version/", "<compatibleVersions><version major='6' minor='17'/></compatibleVersions>");
  ASSERT_TRUE(!!provider);
  weltPtr<IZepInit> init;
  // Reaches Stop and Start directly through IZepInit, so the test can restart the provider on the
  // host's subsystem without the host doing it.
  ASSERT_EQ(S_OK, provider->QueryInterface(weltUuidOf<IZepInit>(), reinterpret_cast<void**>(&init)));
  weltPtr<jixhostInitResponse> response;
  response.Attach(jixhostInitResponse::Create());
  const std::string once = Answer("0", "<compatibleVersions><version major=\"6\" minor=\"17\"/></compatibleVersions>");

  // Stop, then Start, then a second Start with no Stop between them. Both answers must list 6.17
  // exactly once, so a start replaces the list read before rather than appending to it.
  ASSERT_EQ(S_OK, init->Stop(host.Subsystem(), response));
  ASSERT_EQ(S_OK, init->Start(host.Subsystem(), response));
  EXPECT_EQ(once, Get("/version/"));
  ASSERT_EQ(S_OK, init->Start(host.Subsystem(), response));
  EXPECT_EQ(once, Get("/version/"));
}

TEST_F(VersionInfoTest, BrandRanks) {
  // Each pair is {brand code, expected rank}. Brands 0 to 4 rank 1 to 5 in order, while 5, 9 and
  // the largest code all rank 0. The verdict tests compare a host's rank with a client's using
  // these values.
  const uint32_t ranks[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {9, 0}, {0xFFFFFFFF, 0}};
  for (const auto& row : ranks) EXPECT_EQ(row[1], CRadJixVersionInfoProvider::BrandRank(row[0])) << row[0];
}

// The status is what the PUT's result carries: 200 comes with S_OK, 500 with E_FAIL, and 400 with
// S_OK plus a refusal message. For the brand rows, a host of brand 5 ranks 0, so it serves only
// rank-0 clients such as 9 or -1. A host of brand 1 ranks 2 and serves brand 0, which ranks 1.
// Brand -2147483648 is code 2147483648, of rank 0, so host 0 (rank 1) serves it. Brand -4294967295
// lies below the signed range and is refused.
TEST_F(VersionInfoTest, TheCompatibilityVerdict) {
  struct Row {
    const char* hostBrand;
    const char* body;
    int32_t status;
  };
  const Row rows[] = {
      {"0", "<versionInfo brand='0' major='6' minor='18'/>", 200},
      {"0", "<versionInfo brand='0' major='7' minor='18'/>", 500},
      {"0", "<versionInfo brand='0' major='6' minor='19'/>", 500},
      {"0", "<versionInfo brand='0' major='5' minor='30'/>", 500},
      {"0", "<versionInfo brand='0' major='0' minor='0' build='99'/>", 200},
      {"0", "<versionInfo brand='0' major='-5' minor='-1'/>", 200},
      // A question without its numbers asks nothing that can be answered.
      {"0", "<versionInfo major='6' minor='18'/>", 400},
      {"0", "<versionInfo brand='0' minor='18'/>", 400},
      {"0", "<versionInfo brand='0' major='6'/>", 400},
      // Letter case of the root's name aside; any other root asks no question.
      {"0", "<VERSIONINFO brand='0' major='7' minor='0'/>", 500},
      {"0", "<VersionInfo brand='0' major='6' minor='0'/>", 200},
      {"0", "<other brand='0' major='7' minor='99'/>", 400},
      {"0", "<versionInfos brand='0' major='7' minor='99'/>", 400},
      // A server serves the brands that rank no higher than its own.
      {"0", "<versionInfo brand='1' major='6' minor='18'/>", 500},
      {"1", "<versionInfo brand='0' major='6' minor='18'/>", 200},
      {"4", "<versionInfo brand='4' major='6' minor='18'/>", 200},
      {"3", "<versionInfo brand='4' major='6' minor='18'/>", 500},
      {"0", "<versionInfo brand='4294967295' major='6' minor='18'/>", 200},
      {"5", "<versionInfo brand='0' major='6' minor='18'/>", 500},
      {"5", "<versionInfo brand='4' major='6' minor='18'/>", 500},
      {"5", "<versionInfo brand='9' major='6' minor='18'/>", 200},
      // A brand is taken in its signed spelling too, ranked as the
      // unsigned code it spells: -1 is 4294967295, of rank 0.
      {"0", "<versionInfo brand='-1' major='6' minor='18'/>", 200},
      {"5", "<versionInfo brand='-1' major='6' minor='18'/>", 200},
      {"0", "<versionInfo brand='-2147483648' major='6' minor='18'/>", 200},
      {"0", "<versionInfo brand='-4294967295' major='6' minor='18'/>", 400},
      {"0", "<versionInfo brand='-2147483649' major='6' minor='18'/>", 400},
  };
  // One provider answers every row. Only the host's branding state changes between rows.
  weltPtr<IUnknown> provider = StartNew<CRadJixVersionInfoProvider>("/version/");
  ASSERT_TRUE(!!provider);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.hostBrand) + " " + row.body);
    ASSERT_TRUE(jixhostSetState("branding", row.hostBrand));
    const jixhostOutcome outcome = host.Put("/version/", row.body);
    // Only the 500 verdict fails the call; a refused question still returns S_OK.
    EXPECT_EQ(row.status == 500 ? E_FAIL : S_OK, outcome.hr);
    EXPECT_TRUE(outcome.hasStatus);
    EXPECT_EQ(row.status, outcome.status);
    if (row.status == 400) {
      // Position 0 means the message begins with the refusal prefix; the reason that follows it
      // differs by row.
      EXPECT_EQ(0u, outcome.message.find(kRefusedMessage)) << outcome.message;
    } else {
      EXPECT_EQ(row.status == 200 ? kSuccessMessage : kFailureMessage, outcome.message);
    }
  }
}

// A number of the question is read whole within its range (a brand code of
// 32 bits, a version's signed 32-bit numbers): read by its start, "6x"
// would be answered as 6, and a brand beyond 32 bits as another brand.
// Drawn brands: every whole number in either 32-bit spelling is taken and
// ranked as the unsigned code it spells; any other number is refused.
TEST_F(VersionInfoTest, DrawnBrandsAreTakenInBothSpellings) {
  weltPtr<IUnknown> provider = StartNew<CRadJixVersionInfoProvider>("/version/");
  ASSERT_TRUE(!!provider);
  // A fixed seed makes the drawn brands the same on every run.
  std::mt19937_64 random(20261216);
  const int64_t kEdges[] = {INT64_C(-2147483649), INT64_C(-2147483648), -5, -1, 0, 4, 5, INT64_C(4294967295),
                            INT64_C(4294967296)};
  for (int draw = 0; draw < 300; ++draw) {
    // Host brands 0 to 6 cover ranks 1 to 5, plus rank 0 through 5 and 6.
    const uint32_t hostBrand = static_cast<uint32_t>(random() % 7);
    // The first 63 draws cycle through the nine edge values seven times each, paired with varied
    // host brands. Later draws are uniform over [-2^33, 2^33). That is 2^34 values, of which the
    // accepted 1.5 × 2^32 make about 37.5%, so both taken and refused brands are met often.
    const int64_t brand = draw < 9 * 7 ? kEdges[draw % 9]
                                       : static_cast<int64_t>(random() % (UINT64_C(1) << 34)) - (INT64_C(1) << 33);
    ASSERT_TRUE(jixhostSetState("branding", std::to_string(hostBrand).c_str()));
    const std::string body = "<versionInfo brand='" + std::to_string(brand) + "' major='6' minor='18'/>";
    const jixhostOutcome outcome = host.Put("/version/", body);
    SCOPED_TRACE(std::to_string(hostBrand) + " " + body + " -> " + outcome.message);
    // These bounds are the accepted span, so the edges -2147483649 and 4294967296 are the first
    // values refused on either side.
    if (brand < INT32_MIN || brand > INT64_C(4294967295)) {
      EXPECT_EQ(400, outcome.status);
      continue;
    }
    // The cast through uint64_t keeps the low 32 bits, so -1 becomes 4294967295 and -2147483648
    // becomes 2147483648, the codes whose ranks decide the verdict.
    const uint32_t code = static_cast<uint32_t>(static_cast<uint64_t>(brand));
    // The host serves the client when its rank is at least the client's rank.
    const bool served = CRadJixVersionInfoProvider::BrandRank(hostBrand) >= CRadJixVersionInfoProvider::BrandRank(code);
    EXPECT_EQ(served ? 200 : 500, outcome.status);
  }
}

// A brand's range reaches 4294967295, while major and minor keep the signed 32-bit range. A
// trailing blank ('6 ') is refused, yet a leading one (' +0') is taken.
TEST_F(VersionInfoTest, NumbersThatAreNotWholeAreRefused) {
  const std::string notWhole = "Exception occured during UpdateResource: CRadJixVersionInfoProvider::UpdateResource:  "
                               "Invalid Request, the value ";
  const struct {
    const char* body;
    std::string refusal;
  } rows[] = {
      {"<versionInfo brand='0' major='6x' minor='18'/>", "'6x' of 'major' is not a whole number from -2147483648 to 2147483647!"},
      {"<versionInfo brand='0' major='6' minor='18abc'/>", "'18abc' of 'minor' is not a whole number from -2147483648 to 2147483647!"},
      {"<versionInfo brand='99999999999' major='6' minor='18'/>", "'99999999999' of 'brand' is not a whole number from -2147483648 to 4294967295!"},
      {"<versionInfo brand='-1x' major='6' minor='18'/>", "'-1x' of 'brand' is not a whole number from -2147483648 to 4294967295!"},
      {"<versionInfo brand='0' major='2147483648' minor='18'/>", "'2147483648' of 'major' is not a whole number from -2147483648 to 2147483647!"},
      {"<versionInfo brand='' major='' minor=''/>", "'' of 'brand' is not a whole number from -2147483648 to 4294967295!"},
      {"<versionInfo brand='0' major='6 ' minor='18'/>", "'6 ' of 'major' is not a whole number from -2147483648 to 2147483647!"},
      // The first number that is not whole is named.
      {"<versionInfo brand='0' major='+' minor='x'/>", "'+' of 'major' is not a whole number from -2147483648 to 2147483647!"},
  };
  weltPtr<IUnknown> provider = StartNew<CRadJixVersionInfoProvider>("/version/");
  ASSERT_TRUE(!!provider);
  ASSERT_TRUE(jixhostSetState("branding", "0"));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    const jixhostOutcome outcome = host.Put("/version/", row.body);
    EXPECT_EQ(S_OK, outcome.hr);
    EXPECT_EQ(400, outcome.status);
    // The expected message is the fixed prefix, the row's reason and a blank line.
    EXPECT_EQ(notWhole + row.refusal + "\n\n", outcome.message);
  }
  // Spellings of a whole number are taken.
  for (const char* body : {"<versionInfo brand=' +0' major='006' minor='-0'/>", "<versionInfo brand='1' major='7' minor='0'/>"}) {
    SCOPED_TRACE(body);
    const jixhostOutcome outcome = host.Put("/version/", body);
    // '006' and '-0' read as 6 and 0, so only the body with major 7 gets 500.
    EXPECT_EQ(std::string(body).find("major='7'") == std::string::npos ? 200 : 500, outcome.status);
  }
}

TEST_F(VersionInfoTest, AnEmptyBodyIsRefused) {
  weltPtr<IUnknown> provider = StartNew<CRadJixVersionInfoProvider>("/version/");
  ASSERT_TRUE(!!provider);
  // The reply is checked with the Provider/Error log both on and off: the message must not change,
  // and warnings appear only when logging is on.
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    jixhostLoggingTest::SetEnabled("Provider", "Error", enabled);
    jixhostLoggingTest::ClearMessages();
    const std::string noBody = std::string(kRefusedMessage) + "the update has no body!\n\n";
    const std::string emptyBody = std::string(kRefusedMessage) + "the body is empty!\n\n";
    // A PUT with no body at all and a PUT with an empty body are told apart, each with its own
    // reason.
    const jixhostOutcome outcomes[] = {host.PutWithoutBody("/version/"), host.Put("/version/", "")};
    for (const jixhostOutcome& outcome : outcomes) {
      EXPECT_EQ(S_OK, outcome.hr);
      EXPECT_EQ(400, outcome.status);
    }
    EXPECT_EQ(noBody, outcomes[0].message);
    EXPECT_EQ(emptyBody, outcomes[1].message);
    std::vector<std::string> warnings;
    for (const auto& message : jixhostLoggingTest::Messages()) {
      // Keeps only Provider messages at Error level, the ones the enabled switch governs.
      if (message.category == "Provider" && message.level == "Error") warnings.push_back(message.text);
    }
    const std::vector<std::string> logged = {
        "warning the version question is refused: Invalid Request, the update has no body!\n",
        "warning the version question is refused: Invalid Request, the body is empty!\n"};
    EXPECT_EQ(enabled ? logged : std::vector<std::string>(), warnings);
  }
}

TEST_F(VersionInfoTest, ABodyThatIsNoXmlIsRefused) {
  weltPtr<IUnknown> provider = StartNew<CRadJixVersionInfoProvider>("/version/");
  ASSERT_TRUE(!!provider);
  // The root tag is never closed, so parsing fails before any attribute is read.
  const jixhostOutcome outcome = host.Put("/version/", "<versionInfo brand='0'");
  EXPECT_EQ(S_OK, outcome.hr);
  EXPECT_EQ(400, outcome.status);
  EXPECT_EQ(std::string(kRefusedMessage) + "the body is not well-formed XML!\n\n", outcome.message);
}

TEST_F(VersionInfoTest, UpdatesStraightAndThroughAnUpdateContext) {
  // Created but never started, so UpdateResource is called directly, without the host.
  weltPtr<IUnknown> provider = Create<CRadJixVersionInfoProvider>();
  weltPtr<IZepResourceProvider> resources;
  ASSERT_EQ(S_OK, provider->QueryInterface(weltUuidOf<IZepResourceProvider>(), reinterpret_cast<void**>(&resources)));
  weltPtr<IUnknown> good = Body("<versionInfo brand='0' major='6' minor='18'/>");
  weltPtr<IUnknown> bad = Body("<versionInfo brand='0' major='7' minor='18'/>");

  // With no place to return a result, the call gives E_POINTER.
  EXPECT_EQ(E_POINTER, resources->UpdateResource(nullptr, good, nullptr));

  weltPtr<IZepResult> result;
  EXPECT_EQ(S_OK, resources->UpdateResource(nullptr, good, &result));
  EXPECT_EQ(200, StatusOf(result));
  result.Release();
  // A 7.18 question fails the call with E_FAIL but still returns a result carrying 500.
  EXPECT_EQ(E_FAIL, resources->UpdateResource(nullptr, bad, &result));
  EXPECT_EQ(500, StatusOf(result));
  result.Release();

  // A body that is no media content cannot be read.
  EXPECT_EQ(E_NOINTERFACE, resources->UpdateResource(nullptr, provider, &result));
  EXPECT_EQ(500, StatusOf(result));
  result.Release();

  weltPtr<IZepResourceProviderUpdate> update;
  ASSERT_EQ(S_OK,
            provider->QueryInterface(weltUuidOf<IZepResourceProviderUpdate>(), reinterpret_cast<void**>(&update)));
  weltPtr<IZepResourceProviderUpdateContext> context;
  ASSERT_EQ(S_OK, update->CreateUpdateContext(&context));
  // An update context gives the same verdicts as a direct UpdateResource.
  EXPECT_EQ(S_OK, context->GetProvider(nullptr, good, &result));
  EXPECT_EQ(200, StatusOf(result));
  result.Release();
  EXPECT_EQ(E_FAIL, context->GetProvider(nullptr, bad, &result));
  EXPECT_EQ(500, StatusOf(result));
  result.Release();
  // Committing still succeeds with 200 after the context has seen a failing question.
  EXPECT_EQ(S_OK, context->TryCommitUpdates(&result));
  EXPECT_EQ(200, StatusOf(result));
}

}  // namespace
