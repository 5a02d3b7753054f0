// The value verification provider: the question read whole, the hashed and
// the scrambled check, the fetch of the resource (node finder first, then a
// plain read), every way that answers "false" and every question refused.
#include "jix/CRadJixVerification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/ScrambledValue.h"
#include "fakeResourceServer.h"
#include "host/jixhostPostResponse.h"
#include "host/jixhostRequest.h"
#include "jixFixture.h"
#include "zep/zepRuntime.h"
#include "zep/zepPlatformText.h"
#include "testSupport/propertyRounds.h"

namespace {

// Bytes as the configuration database shows them: two lower-case digits a
// byte, a blank before every fourth.
std::string HexForm(const void* data, size_t count) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (i != 0 && i % 4 == 0) text += ' ';
    char digits[3];
    std::snprintf(digits, sizeof(digits), "%2.2x", bytes[i]);
    text += digits;
  }
  return text;
}

std::string Hashed(const std::string& text) {
  uint8_t digest[16];
  md5_calc(digest, text.data(), static_cast<uint32_t>(text.size()));
  return HexForm(digest, sizeof(digest));
}

// The hashed form with its first digit as the character U+0100 above it
// (UTF-8), which narrows to that digit by its low byte.
std::string WideHashed(const std::string& text) {
  const std::string form = Hashed(text);
  const unsigned wide = 0x100u + static_cast<unsigned char>(form[0]);
  return std::string{static_cast<char>(0xC0 | (wide >> 6)), static_cast<char>(0x80 | (wide & 0x3F))} + form.substr(1);
}

std::string Scrambled(const std::string& text) {
  const ScrambledValue value = ScrambledValue::Scramble(text.data(), text.size());
  return HexForm(&value, sizeof(value));
}

class VerificationTest : public JixProviderTest {
 protected:
  void SetUp() override {
    JixProviderTest::SetUp();
    host.Subsystem()->Registry()->Add("ResourceServer", static_cast<IZepResourceServer*>(&server));
    provider = Create<CRadJixVerification>();
    ASSERT_EQ(S_OK, host.Start(provider, JixComponent("resource_provider_uri='/verify/'"))) << LastHandled();

    std::string zeroSalt = "00000000";
    for (int i = 0; i < 32; ++i) zeroSalt += " 41424344";
    const std::string element = "<user pw='" + Hashed("secret") + "' enc='" + Scrambled("s3cret") +
                                "' amp='" + Hashed("a&b'c\"d") + "' empty='' partial='" +
                                Hashed("secret").substr(0, 17) + "' upper='5EBE2294 ECD0E0F0 8EAB7690 D2A6EE69'" +
                                " long='" + Scrambled(std::string(128, 'z')) + "' zero='" + zeroSalt +
                                "' bad='zz' tooLong='" + std::string(1050, '0') + "' once='" + Hashed("&#x41;") +
                                "' wide='" + WideHashed("secret") + "'/>";
    userXml = element;
    weltPtr<IDomElement> root = StartedHostParse("<secrets>" + element + "</secrets>");
    ASSERT_TRUE(!!root);
    host.Server()->SetConfigurationTree(root);
  }
  void TearDown() override {
    JixProviderTest::TearDown();
    provider.Release();
    host.Subsystem()->Registry()->Add("ResourceServer", static_cast<IZepResourceServer*>(host.Server()));
  }

  // The answer's result attribute; "(failed)" when the read failed.
  std::u16string Verify(const std::u16string& request) {
    HRESULT hr = S_OK;
    weltPtr<IDomNode> answer = ReadNode(provider, request, &hr);
    if (FAILED(hr) || !answer) return u"(failed)";
    weltUnicodeString name;
    answer->get_nodeName(&name);
    EXPECT_EQ(u"verify", std::u16string(name.m_str, name.Length()));
    return AttributeOf(answer, u"result");
  }

  FakeResourceServer server{host.Server()};
  weltPtr<IUnknown> provider;
  std::string userXml;
};

TEST_F(VerificationTest, Checks) {
  struct Row {
    std::u16string request;
    std::u16string result;
  };
  const std::u16string user = u"&uri=/secrets/user";
  const Row rows[] = {
      {u"hashed=pw&value='secret'" + user, u"true"},
      {u"?&hashed=pw&value=\"secret\"" + user, u"true"},
      {u"value='secret'&hashed=pw" + user, u"true"},
      {u"hashed=pw&value='wrong'" + user, u"false"},
      {u"hashed=partial&value='secret'" + user, u"false"},
      {u"hashed=upper&value='secret'" + user, u"false"},
      {u"hashed=amp&value='a&amp;b&apos;c\"d'" + user, u"true"},
      {u"hashed=amp&value=\"a&amp;b'c&quot;d\"" + user, u"true"},
      // An empty candidate: only an empty stored value matches.
      {u"hashed=empty&value=''" + user, u"true"},
      {u"hashed=pw&value=\"\"" + user, u"false"},
      {u"encrypted=enc&value='s3cret'" + user, u"true"},
      {u"encrypted=enc&value='s3cre'" + user, u"false"},
      {u"encrypted=enc&value='s3crett'" + user, u"false"},
      // A hashed value that does not match falls through to the scrambled.
      {u"hashed=pw&encrypted=enc&value='s3cret'" + user, u"true"},
      {u"encrypted=long&value='" + std::u16string(128, u'z') + u"'" + user, u"true"},
      {u"encrypted=long&value='" + std::u16string(127, u'z') + u"'" + user, u"false"},
      {u"encrypted=zero&value='ABCD'" + user, u"false"},
      {u"encrypted=bad&value='x'" + user, u"false"},
      {u"encrypted=tooLong&value='x'" + user, u"false"},
      {u"hashed=missing&value='secret'" + user, u"false"},
      // Keys in any order: those after uri= are taken out of the URI.
      {u"uri=/secrets/user&value='secret'&hashed=pw", u"true"},
      {u"value='secret'&uri=/secrets/user&hashed=pw", u"true"},
      {u"&uri=/secrets/user&hashed=pw&value='secret'", u"true"},
      {u"uri=/secrets/user&encrypted=enc&value='s3cret'&hashed=pw", u"true"},
      {u"uri=/secrets/user&value='a&amp;b&apos;c\"d'&hashed=amp", u"true"},
      {u"uri=/secrets/user&value='wrong'&hashed=pw", u"false"},
      // Without value= the candidate is empty.
      {u"hashed=pw" + user, u"false"},
      {u"hashed=empty" + user, u"true"},
      {u"uri=/secrets/user&hashed=empty", u"true"},
      // An empty name gives none; the other one is checked.
      {u"hashed=&encrypted=enc&value='s3cret'" + user, u"true"},
      {u"encrypted=&hashed=pw&value='secret'" + user, u"true"},
      {u"uri=/secrets/user&hashed=&encrypted=enc&value='s3cret'", u"true"},
      // Escapes are decoded once: "&amp;#x41;" is the text "&#x41;", not "A".
      {u"hashed=once&value='&amp;#x41;'" + user, u"true"},
      {u"hashed=once&value='A'" + user, u"false"},
      // A stored unit above 0x7F is no stored form: it is not narrowed.
      {u"hashed=wide&value='secret'" + user, u"false"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(zepTextToUtf8(row.request));
    EXPECT_EQ(row.result, Verify(row.request));
  }
}

// A question that does not read whole fails, and nothing is fetched: a
// "false" would read as "the value does not match".
TEST_F(VerificationTest, QuestionsThatDoNotReadAreRefused) {
  struct Row {
    std::u16string request;
    const char* cause;
  };
  const std::u16string nul(1, u'\0');
  const std::u16string lone(1, static_cast<char16_t>(0xD800));
  const Row rows[] = {
      {u"", "lacks"},
      {u"/", "key other"},
      {u"&", "lacks"},
      {u"value='secret'&uri=/secrets/user", "lacks"},
      {u"hashed=pw&value='secret'", "lacks"},
      {u"hashed=pw&value='secret'&uri=", "lacks"},
      {u"hashed=pw&value='secret", "not one value"},
      {u"hashed=pw&value='secret&uri=/secrets/user", "not one value"},
      {u"hashed=pw&value=\"secret&uri=/secrets/user", "not one value"},
      {u"hashed=pw&value=secret&uri=/secrets/user", "not one value"},
      {u"hashed=pw&value='secret'x&uri=/secrets/user", "not one value"},
      {u"hashed=pw&value='secret'", "lacks"},
      {u"hashed=&value='secret'&uri=/secrets/user", "lacks"},
      {u"uri=/secrets/user&hashed=&value='secret'", "lacks"},
      {u"uri=&hashed=pw&value='secret'", "lacks"},
      {u"uri=/secrets/user&value='secret", "not one value"},
      {u"uri=/secrets/user&value=secret&hashed=pw", "not one value"},
      {u"uri=/secrets/user&value='secret'x&hashed=pw", "not one value"},
      {u"uri=/secrets/user&value='sec&ret'&hashed=pw", "escape"},
      {u"hashed=pw&&value='secret'&uri=/secrets/user", "key other"},
      {u"hashed=pw&hashed=pw&value='secret'&uri=/secrets/user", "key other"},
      {u"hashed=pw&value='secret'&value='secret'&uri=/secrets/user", "key other"},
      {u"hashed=pw&other=1&value='secret'&uri=/secrets/user", "key other"},
      {u"HASHED=pw&value='secret'&uri=/secrets/user", "key other"},
      {u"hashed=pw&value='sec&ret'&uri=/secrets/user", "escape"},
      {u"hashed=pw&value='&amp'&uri=/secrets/user", "escape"},
      {u"hashed=pw&value='&#x00;'&uri=/secrets/user", "escape"},
      {u"hashed=pw&value='&#xe9;'&uri=/secrets/user", "escape"},
      {u"hashed=pw&value='&#x4g;'&uri=/secrets/user", "escape"},
      {u"hashed=pw&value='se" + nul + u"cret'&uri=/secrets/user", "NUL"},
      {u"hashed=pw&value='se" + lone + u"cret'&uri=/secrets/user", "NUL"},
      // This provider's own resources would wait for the request itself.
      {u"hashed=pw&value='secret'&uri=/verify/x", "resource of the verification"},
      {u"hashed=pw&value='secret'&uri=/verify", "resource of the verification"},
      {u"uri=/verify/x&value='secret'&hashed=pw", "resource of the verification"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(zepTextToUtf8(row.request));
    zepRuntimeTest_ClearHandledExceptions();
    HRESULT hr = S_OK;
    const weltPtr<IDomNode> answer = ReadNode(provider, row.request, &hr);
    EXPECT_EQ(E_INVALIDARG, hr);
    EXPECT_FALSE(!!answer);
    EXPECT_NE(std::string::npos, LastHandled().find(row.cause)) << LastHandled();
  }
  EXPECT_TRUE(server.finds.empty());
  EXPECT_TRUE(server.reads.empty());
  EXPECT_EQ("<ok/>", Get("/verify/ping"));
  EXPECT_EQ(ZEP_E_UPDATE_NOT_SUPPORTED, host.Put("/verify/", "<verify/>").hr);
}

// Drawn questions: the keys in any order, uri= among them, either quote,
// each character of the candidate raw or escaped, answer as the question in
// the order hashed, encrypted, value, uri does; each one spoilt in a drawn
// way fails with no answer.
TEST_F(VerificationTest, DrawnQuestionsAnswerAndDrawnSpoiltOnesFail) {
  std::mt19937 random(20261216);
  const int rounds = testSupport::PropertyRounds(200);
  for (int round = 0; round < rounds; ++round) {
    const char16_t quote = random() % 2 != 0 ? u'\'' : u'"';
    std::u16string candidate;
    for (char16_t c : std::u16string(u"secret")) {
      if (random() % 2 != 0) {
        candidate += c;
      } else {
        static const char16_t kDigits[] = u"0123456789abcdefABCDEF";
        candidate += u"&#x";
        candidate += kDigits[c >> 4];
        const char16_t low = c & 0xF;
        candidate += low < 10 || random() % 2 != 0 ? kDigits[low] : kDigits[low + 6];
        candidate += u';';
      }
    }
    std::vector<std::u16string> pieces = {u"hashed=pw", u"value=" + std::u16string(1, quote) + candidate + quote};
    if (random() % 2 != 0) pieces.push_back(u"encrypted=enc");
    std::shuffle(pieces.begin(), pieces.end(), random);
    const auto join = [](const std::vector<std::u16string>& parts, const std::u16string& last) {
      std::u16string text;
      for (const std::u16string& part : parts) text += part + u"&";
      return text + last;
    };
    const std::u16string uri = u"uri=/secrets/user";
    const std::u16string whole = join(pieces, uri);
    SCOPED_TRACE(zepTextToUtf8(whole));
    ASSERT_EQ(u"true", Verify(whole));
    // The same keys with uri= anywhere, against the canonical order, with a
    // candidate that matches or not, or none.
    {
      const int kind = static_cast<int>(random() % 3);
      const std::u16string value = kind == 0 ? pieces[std::find_if(pieces.begin(), pieces.end(), [](const auto& p) {
                                                          return p.rfind(u"value=", 0) == 0;
                                                        }) - pieces.begin()]
                                   : kind == 1 ? u"value='wrong'"
                                               : u"";
      const bool scrambled = std::find(pieces.begin(), pieces.end(), u"encrypted=enc") != pieces.end();
      std::vector<std::u16string> keys = {u"hashed=pw"};
      if (scrambled) keys.push_back(u"encrypted=enc");
      if (!value.empty()) keys.push_back(value);
      const std::u16string canonical = join(keys, uri);
      keys.push_back(uri);
      std::shuffle(keys.begin(), keys.end(), random);
      std::u16string drawn = random() % 2 != 0 ? u"&" : u"";
      for (size_t i = 0; i < keys.size(); ++i) drawn += (i != 0 ? u"&" : u"") + keys[i];
      SCOPED_TRACE(zepTextToUtf8(drawn));
      const std::u16string answer = Verify(canonical);
      EXPECT_NE(u"(failed)", answer);
      EXPECT_EQ(answer, Verify(drawn));
    }

    std::u16string spoilt;
    switch (random() % 6) {
      case 0:  // a key twice
        spoilt = join(pieces, pieces[random() % pieces.size()] + u"&" + uri);
        break;
      case 1:  // a key the question does not have
        spoilt = join(pieces, u"other=1&" + uri);
        break;
      case 2:  // no uri
        spoilt = join(pieces, u"").substr(0, whole.size() - uri.size() - 1);
        break;
      case 3: {  // a bare "&" in the candidate
        const size_t at = whole.find(quote) + 1 + random() % (candidate.size() + 1);
        spoilt = whole.substr(0, at) + u"&" + whole.substr(at);
        break;
      }
      case 4:  // the closing quote gone
        spoilt = whole;
        spoilt.erase(spoilt.find(quote, spoilt.find(quote) + 1), 1);
        break;
      default: {  // a 0 unit anywhere
        spoilt = whole;
        spoilt.insert(random() % (whole.size() + 1), 1, u'\0');
        break;
      }
    }
    SCOPED_TRACE(zepTextToUtf8(spoilt));
    HRESULT hr = S_OK;
    const weltPtr<IDomNode> answer = ReadNode(provider, spoilt, &hr);
    EXPECT_EQ(E_INVALIDARG, hr);
    EXPECT_FALSE(!!answer);
  }
  EXPECT_TRUE(server.reads.empty());
}

TEST_F(VerificationTest, FetchesThroughAPlainReadWhenTheNodeFinderGivesNothing) {
  const std::u16string request = u"hashed=pw&value='secret'&uri=/elsewhere/user";
  server.find = FakeResourceServer::Find::kFail;
  // Neither road gives a document: nothing was read, so nothing is
  // answered.
  EXPECT_EQ(u"(failed)", Verify(request));
  EXPECT_EQ(std::vector<std::string>{"/elsewhere/user"}, server.reads);
  EXPECT_NE(std::string::npos, LastHandled().find("could not be read, nothing was compared (the read answered 0x80070002)"))
      << LastHandled();

  server.SetBody(userXml);
  EXPECT_EQ(u"true", Verify(request));
  server.find = FakeResourceServer::Find::kNullNode;
  EXPECT_EQ(u"true", Verify(request));

  server.SetBody("not xml");
  EXPECT_EQ(u"(failed)", Verify(request));

  server.offerProvider = false;
  EXPECT_EQ(u"(failed)", Verify(request));
  EXPECT_NE(std::string::npos, LastHandled().find("Unable to query for IZepResourceProvider.")) << LastHandled();
}

// A URI whose resource gives no document (no provider has it, the rest of
// the text makes it another) is refused with its cause: a "false" would
// read as "the value does not match", though nothing was read.
TEST_F(VerificationTest, AResourceThatGivesNoDocumentIsRefused) {
  const std::u16string rows[] = {
      u"hashed=pw&value='secret'&uri=/nowhere/user",
      u"hashed=pw&value='secret'&uri=//secrets//user//x",
      u"hashed=pw&value='secret'&uri=/secrets/user&other=1",
      u"hashed=pw&value='secret'&uri=/secrets/user&hashed=x",
      u"uri=/secrets/other&value='secret'&hashed=pw",
  };
  for (const std::u16string& request : rows) {
    SCOPED_TRACE(zepTextToUtf8(request));
    zepRuntimeTest_ClearHandledExceptions();
    HRESULT hr = S_OK;
    const weltPtr<IDomNode> answer = ReadNode(provider, request, &hr);
    EXPECT_EQ(E_INVALIDARG, hr);
    EXPECT_FALSE(!!answer);
    EXPECT_NE(std::string::npos, LastHandled().find("could not be read, nothing was compared")) << LastHandled();
    // The cause holds nothing of the question.
    EXPECT_EQ(std::string::npos, LastHandled().find("secret'")) << LastHandled();
  }
}

// The stored secret of a resource that the caller may not read is no
// oracle: the request is refused, never answered true or false, and the
// resource is not read another way.
TEST_F(VerificationTest, AResourceTheCallerMayNotReadRefusesTheRequest) {
  const std::u16string request = u"hashed=pw&value='secret'&uri=/secrets/user";
  struct Row {
    const char* name;
    FakeResourceServer::Find find;
    bool refuseReads;
    std::vector<std::string> reads;
  };
  const Row rows[] = {
      {"the node finder refuses", FakeResourceServer::Find::kRefused, false, {}},
      {"the plain read refuses", FakeResourceServer::Find::kFail, true, {"/secrets/user"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.find = row.find;
    server.refuseReads = row.refuseReads;
    server.SetBody(userXml);
    server.reads.clear();
    zepRuntimeTest_ClearHandledExceptions();
    EXPECT_EQ(u"(failed)", Verify(request));
    EXPECT_EQ(row.reads, server.reads);
    EXPECT_NE(std::string::npos, LastHandled().find("the caller may not read the resource")) << LastHandled();
  }
}

// Through the host: a read of /verify/ with the caller's access check reads
// the resource as the caller; a caller who may not read it is refused.
TEST_F(VerificationTest, TheHostChecksTheCallersRightOnTheResource) {
  struct Row {
    const char* denied;  // read refused on URLs that begin with it; "" for none
    HRESULT hr;
    std::string body;
  };
  const Row rows[] = {
      {"", S_OK, "<verify result=\"true\"/>"},
      {"/secrets/", E_ACCESSDENIED, ""},
      {"/secrets/user", E_ACCESSDENIED, ""},
      {"/verify/", E_ACCESSDENIED, ""},
      {"/other/", S_OK, "<verify result=\"true\"/>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.denied);
    weltPtr<jixhostAccessCheck> check;
    check.Attach(jixhostAccessCheck::Create());
    if (*row.denied != '\0') check->Deny("read", row.denied);
    const jixhostOutcome outcome =
        jixhostGetChecked(host.Server(), u"/verify/?hashed=pw&value='secret'&uri=/secrets/user", nullptr, check);
    EXPECT_EQ(row.hr, outcome.hr);
    EXPECT_EQ(row.body, outcome.body);
  }
}

TEST(ScrambledValueTest, RoundTrips) {
  struct Row {
    std::string clear;
    std::string read;
  };
  const Row rows[] = {
      {"", ""},
      {"hello", "hello"},
      {std::string(128, 'x'), std::string(128, 'x')},
      {std::string(200, 'y'), std::string(128, 'y')},
      {std::string("cut\0here", 8), "cut"},
  };
  for (const Row& row : rows) {
    const ScrambledValue value = ScrambledValue::Scramble(row.clear.data(), row.clear.size());
    EXPECT_EQ(row.read, ScrambledValue::Unscramble(reinterpret_cast<const uint8_t*>(&value), sizeof(value)));
  }

  // The padding after a short text is scrambled zeros, so the key shows
  // there.
  const ScrambledValue five = ScrambledValue::Scramble("abcde", 5);
  uint8_t key[16];
  md5_calc(key, &five.salt, 4);
  for (size_t i = 5; i < ScrambledValue::kTextSize; ++i) EXPECT_EQ(key[i % 16], five.text[i]) << i;

  // A zero salt reads as the empty text; fewer bytes than the salt as none.
  uint8_t zero[132] = {0, 0, 0, 0, 'a', 'b'};
  EXPECT_EQ("", ScrambledValue::Unscramble(zero, sizeof(zero)));
  EXPECT_EQ("", ScrambledValue::Unscramble(reinterpret_cast<const uint8_t*>(&five), 3));
  // Only the bytes present are read.
  EXPECT_EQ("abc", ScrambledValue::Unscramble(reinterpret_cast<const uint8_t*>(&five), 7));
}

TEST(CheckHashedValueTest, KnownDigest) {
  weltUnicodeString stored;
  stored = u"5ebe2294 ecd0e0f0 8eab7690 d2a6ee69";
  EXPECT_TRUE(CRadJixVerification::CheckHashedValue("secret", stored.m_str));
  EXPECT_FALSE(CRadJixVerification::CheckHashedValue("Secret", stored.m_str));
  EXPECT_FALSE(CRadJixVerification::CheckHashedValue("", stored.m_str));
  EXPECT_TRUE(CRadJixVerification::CheckHashedValue("", nullptr));
}

TEST_F(VerificationTest, NoValueIsEverLogged) {
  for (const char* level : {"Error", "Warning", "Standard", "Detail", "Debug"}) {
    for (const char* category : {"Provider", "Configuration", "System", "Administration"}) {
      jixhostLoggingTest::SetEnabled(category, level, true);
    }
  }
  jixhostLoggingTest::ClearMessages();
  const std::u16string user = u"&uri=/secrets/user";
  for (const std::u16string& request :
       {u"hashed=pw&value='secret'" + user, u"encrypted=enc&value='s3cret'" + user, u"hashed=pw&value='wr0ng'" + user,
        u"encrypted=enc&value='unterminated" + user, u"encrypted=bad&value='s3cret'" + user,
        std::u16string(u"hashed=pw&value='secret'&uri=/nowhere")}) {
    Verify(request);
  }
  std::vector<std::string> texts = zepRuntimeTest_HandledExceptions();
  for (const auto& message : jixhostLoggingTest::Messages()) texts.push_back(message.text);
  for (const std::string& text : texts) {
    for (const std::string& value : {std::string("secret"), std::string("s3cret"), std::string("wr0ng"),
                                     std::string("unterminated"), Hashed("secret").substr(0, 8),
                                     Scrambled("s3cret").substr(9, 8)}) {
      EXPECT_EQ(std::string::npos, text.find(value)) << text;
    }
  }
}

}  // namespace
