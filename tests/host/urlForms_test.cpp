// The forms in which the stand-in's rights check compares a URL with the
// refused prefixes: every spelling that the providers read as one request
// meets a rule written for any of them, and what the providers' own parsers
// read from a spelling is what its forms say.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "common/radJixSerializer.h"
#include "host/jixhostPostResponse.h"
#include "host/jixhostRequest.h"
#include "host/jixhostResourceServer.h"
#include "host/jixhostUrlForms.h"
#include "jix/radJixReportRequest.h"
#include "strings/zepStringTokenizer.h"
#include "welt/weltPtr.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepBstr.h"
#include "zep/zepPlatformText.h"

namespace {

std::vector<std::string> Utf8(const std::vector<std::u16string>& texts) {
  std::vector<std::string> narrow;
  for (const std::u16string& text : texts) narrow.push_back(zepTextToUtf8(text));
  return narrow;
}

// Runs jixhostUrlForms on the UTF-8 URL, converted to UTF-16, and answers the forms in UTF-8. The
// returned state is written to state only when a pointer is given. For the refused texts in
// TextWithoutFormsIsNamedSo the forms come back empty.
std::vector<std::string> FormsOf(const std::string& url, jixhostUrlForm* state = nullptr) {
  std::vector<std::u16string> forms;
  const jixhostUrlForm got = jixhostUrlForms(zepTextFromUtf8(url), &forms);
  if (state != nullptr) *state = got;
  return Utf8(forms);
}

// True when some form starts with prefix. compare(0, prefix.size(), prefix) compares at most
// prefix.size() characters, so a form shorter than the prefix does not match. An empty list always
// gives false.
bool AnyBeginsWith(const std::vector<std::string>& forms, const std::string& prefix) {
  return std::any_of(forms.begin(), forms.end(),
                     [&](const std::string& form) { return form.compare(0, prefix.size(), prefix) == 0; });
}

// The rows show how a URL is normalised. Each form ends in "/". Empty segments, "." segments and
// "?" segments are dropped, a trailing "?" is dropped too, and "\\" reads as "/". Escapes of text
// are decoded. A ".." segment is kept, and so are escapes that cannot be read, such as "100%" and
// "a%2". Predicate values are written with single quotes. For example, "/statistics/?/reset" loses
// its "?" segment and gives only "/statistics/reset/".
TEST(UrlFormsTest, EachSpellingHasItsForms) {
  // A URL holding a named element selector gets one set of forms with the element name and a
  // second set with the bare predicate alone.
  const std::string selector = "/authReports/log[@id='accepts']";
  const std::string alone = "/authReports/[@id='accepts']";
  struct Row {
    const char* url;
    std::vector<std::string> forms;
  } rows[] = {
      {"/statistics/reset", {"/statistics/reset/"}},
      {"/statistics/?/reset", {"/statistics/reset/"}},
      {"/statistics//reset?", {"/statistics/reset/"}},
      {"/files/./docs/notes.txt", {"/files/docs/notes.txt/"}},
      {"/files/%2E/docs/%6eotes.txt", {"/files/docs/notes.txt/"}},
      {"/files/docs\\.\\notes.txt", {"/files/docs/notes.txt/"}},
      {"/files/../docs/", {"/files/../docs/"}},
      {"/files/100%/a%2", {"/files/100%/a%2/"}},
      {"/users/[@id=\"alice\"]", {"/users/[@id='alice']/"}},
      {"/users/[@id=alice]/", {"/users/[@id='alice']/"}},
      // The report provider's selector reading stops at more characters.
      {"/users/[@id='a&amp;b&apos;c&#x41;']", {"/users/[@id='a&amp;b&apos;cA']/", "/users/[@id='a']/"}},
      {"/users/[@id='a/b?c']", {"/users/[@id='a/b?c']/", "/users/[@id='a/b']/"}},
      {"/users/user[@id='alice']",
       {"/users/user[@id='alice']/", "/users/[@id='alice']/"}},
      {"/users/?mode=delete_all", {"/users/mode=delete_all/"}},
      {"/users/mode=replace&&child='[@id=\"a\"]'",
       {"/users/mode=replace&child=[@id='a']/", "/users/mode=replace/", "/users/child=[@id='a']/",
        "/users/[@id='a']/"}},
      {"/authReports/log[@id=\"accepts\"]/maxReturns='1'&enable=\\66alse",
       {selector + "/maxReturns=1&enable=false/", selector + "/maxReturns=1/", "/authReports/maxReturns=1/",
        selector + "/enable=false/", "/authReports/enable=false/", alone + "/maxReturns=1&enable=false/",
        alone + "/maxReturns=1/", alone + "/enable=false/"}},
      {"/users/x?mode=delete_all", {"/users/x/mode=delete_all/", "/users/mode=delete_all/"}},
      {"/authReports/x&id&accepts/refresh",
       {"/authReports/x=&id=&accepts=/refresh/", "/authReports/x=/refresh/", "/authReports/id=/refresh/",
        "/authReports/accepts=/refresh/", alone + "/refresh/"}},
      {"", {"/"}},
      {"?/", {"/"}},
  };
  // The state is preset to kNotText so that a passing check shows jixhostUrlForms wrote kCanonical
  // itself.
  for (const Row& row : rows) {
    jixhostUrlForm state = jixhostUrlForm::kNotText;
    EXPECT_EQ(row.forms, FormsOf(row.url, &state)) << row.url;
    EXPECT_EQ(jixhostUrlForm::kCanonical, state) << row.url;
  }
}

// Text that cannot be decoded gets no forms and a state that says why. This covers an invalid byte
// escape such as "%ff", an escaped NUL, and a predicate whose bracket never closes.
TEST(UrlFormsTest, TextWithoutFormsIsNamedSo) {
  struct Row {
    const char* url;
    jixhostUrlForm state;
  } rows[] = {
      {"/files/%ff", jixhostUrlForm::kNotText},
      {"/files/a%00b", jixhostUrlForm::kNotText},
      {"/users/[@id='alice", jixhostUrlForm::kOpenPredicate},
      {"/users/[@id", jixhostUrlForm::kOpenPredicate},
  };
  for (const Row& row : rows) {
    // The state is preset to kCanonical, which no row expects, so each pass proves that the
    // function set the state.
    jixhostUrlForm state = jixhostUrlForm::kCanonical;
    EXPECT_TRUE(FormsOf(row.url, &state).empty()) << row.url;
    EXPECT_EQ(row.state, state) << row.url;
  }
}

// A rule prefix is normalised the same way but keeps its end. No "/" is appended, so
// "/statistics/reset" stays as it is. A cut-off predicate such as "[@id='acc" stays open yet still
// gets its bare-predicate form. An undecodable "%ff" is kept as written instead of emptying the
// result.
TEST(UrlFormsTest, ARulePrefixIsReadAlike) {
  struct Row {
    const char* prefix;
    std::vector<std::string> forms;
  } rows[] = {
      {"", {"/"}},
      {"/statistics/reset", {"/statistics/reset"}},
      {"/statistics?reset/", {"/statistics/reset/"}},
      {"/files/%64ocs/", {"/files/docs/"}},
      {"/authReports/log", {"/authReports/log"}},
      {"/authReports/log[@id=\"accepts\"]/enable",
       {"/authReports/log[@id='accepts']/enable", "/authReports/[@id='accepts']/enable"}},
      {"/authReports/log[@id='acc", {"/authReports/log[@id='acc", "/authReports/[@id='acc"}},
      {"/authReports/[@id='accepts']/maxReturns=1&enab", {"/authReports/[@id='accepts']/maxReturns=1&enab"}},
      {"/x/%ff", {"/x/%ff"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.forms, Utf8(jixhostUrlPrefixForms(zepTextFromUtf8(row.prefix)))) << row.prefix;
  }
}

// Answers every read with nothing; only its prefix matters here.
class nothingProvider final : public zepPlatformObject<IZepResourceProvider> {
 public:
  // Both methods answer S_OK and leave their outputs untouched, so routing succeeds without any
  // content.
  HRESULT GetResource(BSTR, IUnknown**, BSTR*) override { return S_OK; }
  HRESULT UpdateResource(BSTR, IUnknown*, IZepResult**) override { return S_OK; }
};

// Wraps a newly made object with Attach, as the host wraps each Create result, and hands the
// owning pointer back.
template <class T>
weltPtr<T> Own(T* object) {
  weltPtr<T> owned;
  owned.Attach(object);
  return owned;
}

// Makes BSTRs for the right and the URL, asks CheckAccess, then frees both strings. The HRESULT is
// not looked at; granted starts at VARIANT_FALSE, so a call that fails without setting it reads as
// refused.
bool Granted(jixhostAccessCheck* check, const char16_t* right, const std::string& url) {
  BSTR rightText = zepTextNewBstr(right);
  BSTR urlText = zepTextNewBstr(zepTextFromUtf8(url));
  VARIANT_BOOL granted = VARIANT_FALSE;
  check->CheckAccess(rightText, urlText, 0, &granted);
  SysFreeString(rightText);
  SysFreeString(urlText);
  return granted == VARIANT_TRUE;
}

// The spellings that the providers read as one request: a rule written for
// one of them refuses every one, on the routed URL and on the URL as a
// provider hands it on.
TEST(UrlFormsTest, ARuleHoldsOnEverySpellingOfWhatItRefuses) {
  // One provider is registered under the five prefixes the rows use, so the server can route each
  // URL and give its routed form.
  auto server = Own(jixhostResourceServer::Create());
  auto provider = Own(new nothingProvider);
  for (const char16_t* prefix : {u"/statistics/", u"/sessions/", u"/files/", u"/authReports/", u"/users/"}) {
    BSTR text = zepTextNewBstr(prefix);
    ASSERT_EQ(S_OK, server->RegisterProvider(text, provider));
    SysFreeString(text);
  }
  struct Row {
    const char16_t* right;
    const char* rule;
    const char* url;
    bool granted;
  } rows[] = {
      {u"read", "/statistics/reset", "/statistics?/reset", false},
      {u"read", "/statistics/reset", "/statistics??reset", false},
      {u"read", "/statistics/reset", "/statistics/./reset", false},
      {u"read", "/statistics/reset", "/statistics/%72eset", false},
      {u"read", "/statistics/reset", "/statistics/reset[@id='me']", false},
      {u"read", "/statistics/reset", "/statistics/system", true},
      {u"write", "/sessions/delete", "/sessions?/delete", false},
      {u"write", "/sessions/delete", "/sessions/?delete/", false},
      {u"write", "/sessions/delete", "/sessions/list", true},
      {u"read", "/files/docs/", "/files/./docs/notes.txt", false},
      {u"read", "/files/docs/", "/files/%2E/docs/notes.txt", false},
      {u"read", "/files/docs/", "/files/%64ocs/notes.txt", false},
      {u"read", "/files/docs/", "/files/%64ocs/", false},
      {u"read", "/files/docs/", "/files/docs", false},
      {u"read", "/files/docs/", "/files\\docs\\notes.txt", false},
      {u"read", "/files/docs/", "/files/index.html", true},
      {u"read", "/files/%64ocs/", "/files/docs/notes.txt", false},
      {u"read", "/authReports/log[@id='accepts']/enable", "/authReports/log[@id=\"accepts\"]/enable=false", false},
      {u"read", "/authReports/log[@id='accepts']/enable", "/authReports?/log[@id='accepts']/enable=false", false},
      {u"read", "/authReports/log[@id='accepts']/enable", "/authReports/log[@id='accepts']/maxReturns=1&enable=false",
       false},
      {u"read", "/authReports/log[@id='accepts']/enable", "/authReports/[@id=accepts]//enable=true", false},
      {u"read", "/authReports/log[@id='accepts']/enable", "/authReports/x&id&accepts/enable=false", false},
      {u"read", "/authReports/log[@id='accepts']/enable", "/authReports/log[@id='accepts']/enab%6ce='false'",
       false},
      {u"read", "/authReports/log[@id='accepts']/enable", "/authReports/log[@id='accepts']/logFilesAvailable",
       true},
      {u"read", "/authReports/log[@id='accepts']/enable", "/authReports/log[@id='rejects']/enable=false", true},
      {u"read", "/authReports/log[@id='accepts']/enable", "/authReports/", true},
      {u"read", "/users/[@id='alice']", "/users[@id=\"alice\"]", false},
      {u"read", "/users/[@id='alice']", "/users//user[@id=alice]", false},
      {u"read", "/users/[@id='alice']", "/users/[@id='bob']", true},
      {u"write", "/users/mode=delete_all", "/users?mode=delete_all", false},
      {u"write", "/users/mode=delete_all", "/users/x?mode=delete_all", false},
      {u"write", "/users/mode=delete_all", "/users/[@id='a']/raw&mode=delete_all", false},
      {u"write", "/users/mode=delete_all", "/users/mode=add", true},
      // A URL that cannot be brought to its forms is refused while a rule is
      // set, whatever the rule names.
      {u"read", "/statistics/reset", "/users/%ff", false},
      {u"read", "/statistics/reset", "/users/[@id='alice", false},
      {u"write", "/statistics/reset", "/users/a%00", false},
  };
  // A new check is made for each row so that only that row's single rule is set; SetServer lets
  // the check see how the server routes the URL.
  for (const Row& row : rows) {
    auto check = Own(jixhostAccessCheck::Create());
    check->SetServer(server);
    check->Deny(zepTextToUtf8(row.right), row.rule);
    const std::string what = std::string(row.rule) + " " + row.url;
    EXPECT_EQ(row.granted, Granted(check, row.right, row.url)) << what;
    // The same URL as the server's routing writes it.
    std::u16string routed;
    // RoutedForm can fail for some spellings. Only when it yields a routed URL is the second check
    // made, and that check must agree with the first.
    if (server->RoutedForm(zepTextFromUtf8(row.url), &routed)) {
      EXPECT_EQ(row.granted, Granted(check, row.right, zepTextToUtf8(routed))) << what;
    }
  }
  // Without any rule, every URL is granted, forms or not.
  auto open = Own(jixhostAccessCheck::Create());
  open->SetServer(server);
  EXPECT_TRUE(Granted(open, u"read", "/users/%ff"));
  // Clear empties the server's registrations before the owners made with Own are released.
  server->Clear();
}

// The tail that a provider reads, by the providers' own helper.
std::u16string Tail(const std::u16string& below) {
  // Copies the text into a weltUnicodeString, lets radJixSerializer::UriTail write the tail, and
  // answers an empty text when the tail comes back null.
  weltUnicodeString belowText;
  belowText = below.c_str();
  weltUnicodeString tail;
  radJixSerializer::UriTail(belowText.m_str, tail);
  return tail.m_str != nullptr ? std::u16string(tail.m_str, weltUnicodeString::LengthOf(tail.m_str)) : u"";
}

// What the providers' own parsers read from each spelling is among its
// forms: the report and request kind that the report provider parses, the
// first path token on which the statistics provider acts.
TEST(UrlFormsTest, TheProvidersReadWhatTheFormsSay) {
  // Each row is a spelling below "/authReports/", the request kind the report provider must parse
  // from it, and the query key that kind stands on.
  struct Report {
    const char16_t* below;
    radJixReport::RequestKind kind;
    const char* key;  // the query key that makes the kind
  } reports[] = {
      {u"log[@id=\"accepts\"]/enable=false", radJixReport::report_enable, "enable="},
      {u"?/log[@id='accepts']/enable=false", radJixReport::report_enable, "enable="},
      {u"log[@id='accepts']/maxReturns=1&enable=false", radJixReport::report_enable, "enable="},
      {u"log[@id=accepts]//maxReturns=1&&enable='false'", radJixReport::report_enable, "enable="},
      {u"x&id&accepts/enable=true", radJixReport::report_enable, "enable="},
      {u"(id)accepts/logFilesAvailable&enable=true", radJixReport::file_list, "logFilesAvailable="},
      {u"log[@id='accepts']/logFile=20261214&download", radJixReport::file_download, "download="},
  };
  // For each spelling, the report provider's parse must succeed and give the row's kind. The forms
  // of the full URL must then include one beginning with the bare predicate of the id the parser
  // read, followed by the key.
  for (const Report& row : reports) {
    radJixReport::RequestState state;
    const std::u16string tail = Tail(row.below);
    ASSERT_TRUE(radJixReport::ParseGetUrl(state, tail)) << zepTextToUtf8(row.below);
    EXPECT_EQ(row.kind, state.kind) << zepTextToUtf8(row.below);
    const std::vector<std::string> forms = FormsOf("/authReports/" + zepTextToUtf8(row.below));
    // The expected prefix is built from state.reportId, so it follows what the parser read, not
    // what the row spells.
    const std::string expected = "/authReports/[@id='" + zepTextToUtf8(state.reportId) + "']/" + row.key;
    EXPECT_TRUE(AnyBeginsWith(forms, expected)) << zepTextToUtf8(row.below) << " lacks " << expected;
  }
  // The statistics provider acts on the first "/" token of its tail. Each spelling whose first
  // token is "reset" must have a form starting with "/statistics/reset/".
  for (const char16_t* below : {u"reset", u"?/reset", u"//reset/x", u"reset?", u"./reset"}) {
    const std::vector<std::string> forms = FormsOf("/statistics/" + zepTextToUtf8(below));
    weltUnicodeString tail;
    tail = Tail(below).c_str();
    weltUnicodeString slash;
    slash = u"/";
    zepStringTokenizer tokens(&tail.m_str, slash.m_str);
    weltUnicodeString first;
    // When the tail has no token the result is empty, and the spelling is skipped like any token
    // other than "reset".
    const std::string token = tokens.NextToken(first) ? zepTextToUtf8(first.m_str) : std::string();
    // "./reset" is no reset to the provider, yet its forms name one: more is
    // refused than acted on, never less.
    if (token != "reset") continue;
    EXPECT_TRUE(AnyBeginsWith(forms, "/statistics/reset/")) << zepTextToUtf8(below);
  }
}

}  // namespace
