// The mapping configuration read at start, the start failures, and the
// read URL grammar's request state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serializerFixture.h"

namespace {

// Narrows a UTF-16 URL to bytes for failure messages by keeping only each unit's low byte. A null
// pointer gives an empty string, so rows whose id is nullptr can still be printed.
std::string Ascii(const char16_t* text) {
  std::string narrow;
  for (; text != nullptr && *text != 0; ++text) narrow.push_back(static_cast<char>(*text));
  return narrow;
}

class MappingTest : public SerializerTest {};

TEST_F(MappingTest, TreesKeepConfiguredOrderRules) {
  // StartProvider takes the mapping XML first and the init XML second. The init's database_path
  // '/config/m' picks the <m> node, so the comment and the unknown <other/> child inside it must
  // be passed over for the start to succeed.
  ASSERT_EQ(S_OK, StartProvider("<config><m xml_name_inner='i' xml_name_outer='o'>"
                                "<!-- ignored --><other/>"
                                "<selectors><s kym_name='First'/><s kym_name='++Second'/></selectors>"
                                "<property_map kym_name='P' kym_type='string' xml_name='one'/>"
                                "<property_map kym_name='P' kym_type='uint32' xml_name='two'/>"
                                "<property_map kym_name='Q' kym_type='' xml_name='hook' is_attribute='no'/>"
                                "</m></config>",
                                "<component><init resource_provider_uri='/m/' database_path='/config/m'/></component>"));
  // The fields are read straight off the started provider, because the mapping is kept only in its
  // maps and tags.
  const radKymSerializer& serializer = *provider;
  EXPECT_EQ("i", serializer.innerTag);
  EXPECT_EQ("o", serializer.outerTag);
  // The <selectors> node here carries no xml_name, so no selector attribute is configured.
  EXPECT_EQ("", serializer.selectorAttribute);
  // Equal keys: the node configured last comes first.
  ASSERT_NE(nullptr, serializer.selectorMap.First());
  EXPECT_EQ("++Second", serializer.selectorMap.First()->kym_name);
  // In this mapping the selector whose kym_name is spelt with "++" is the one read as a blob
  // database.
  EXPECT_TRUE(serializer.selectorMap.First()->blob);
  // Both property_map nodes use kym_name 'P', and Find returns the one configured later ('two').
  // This agrees with the later-first order checked for selectors.
  EXPECT_EQ("two", serializer.propertyMap.Find("P")->xml_name);
  radKymSerializer::SpecialPropertyMap* hook = serializer.specialPropertyMap.Find("hook");
  ASSERT_NE(nullptr, hook);
  EXPECT_EQ("Q", hook->kym_name);
  EXPECT_FALSE(hook->is_attribute);
  EXPECT_EQ(nullptr, serializer.propertyMap.Find("Q"));
}

// Each row breaks one thing a start needs. After every failed start the server must hold no
// prefix, or the next row's start would meet a prefix left behind.
TEST_F(MappingTest, StartFailuresLeaveNoPrefixRegistered) {
  const std::string mapping = kTestMapping;
  struct Row {
    const char* what;
    std::string mapping;
    std::string init;
  } rows[] = {
      {"no prefix", mapping, "<component><init database_path='/config/users'/></component>"},
      {"empty prefix", mapping, "<component><init resource_provider_uri='' database_path='/config/users'/></component>"},
      {"no database_path", mapping, "<component><init resource_provider_uri='/users/'/></component>"},
      {"no mapping node", mapping,
       "<component><init resource_provider_uri='/users/' database_path='/config/none'/></component>"},
      {"no inner tag", "<config><users xml_name_outer='o'/></config>", kTestInit},
      {"selector without kym_name", "<config><users xml_name_inner='i' xml_name_outer='o'><selectors><s/>"
                                    "</selectors></users></config>",
       kTestInit},
      {"text among selectors", "<config><users xml_name_inner='i' xml_name_outer='o'><selectors>"
                               "<s kym_name='A'/>text</selectors></users></config>",
       kTestInit},
  };
  for (const Row& row : rows) {
    // All rows run on one fixture, so StartProvider is called again for each row, and each call
    // must fail on its own.
    EXPECT_TRUE(FAILED(StartProvider(row.mapping, row.init))) << row.what;
    EXPECT_TRUE(host.Server()->Prefixes().empty()) << row.what;
  }
}

TEST_F(MappingTest, StopUnregistersThePrefix) {
  ASSERT_EQ(S_OK, StartProvider());
  // The prefix registered is the resource_provider_uri of the default init, held in UTF-16.
  EXPECT_EQ(std::vector<std::u16string>{u"/users/"}, host.Server()->Prefixes());
  EXPECT_EQ(S_OK, host.StopAll());
  EXPECT_TRUE(host.Server()->Prefixes().empty());
}

class GetUrlTest : public SerializerTest {};

// Each row checks the return of ParseGetUrl and also the state it leaves, even on failure. For
// example "/raw/" fails yet leaves kind get_all with rawOutput 1, while "/no_xmldirective" fails
// with no_request but noXmlDirective set.
TEST_F(GetUrlTest, ParsesEveryForm) {
  ASSERT_EQ(S_OK, StartProvider());
  using S = radKymSerializer;
  struct Row {
    const char16_t* url;
    bool ok;
    S::RequestKind kind;
    int32_t raw;
    S::BriefMode brief;
    bool noDirective;
    const char16_t* id;
  } rows[] = {
      {u"", true, S::get_all, 0, S::brief_none, false, nullptr},
      {u"/", true, S::get_all, 0, S::brief_none, false, nullptr},
      {u"/raw", true, S::get_all, 1, S::brief_none, false, nullptr},
      {u"/raw/", false, S::get_all, 1, S::brief_none, false, nullptr},
      {u"/no_xmldirective", false, S::no_request, 0, S::brief_none, true, nullptr},
      {u"[@id='a']", true, S::get_one, 0, S::brief_none, false, u"a"},
      {u"/[@id='a']/", true, S::get_one, 0, S::brief_none, false, u"a"},
      {u"/raw[@id='a']", true, S::get_one, 1, S::brief_none, false, u"a"},
      {u"/user[@id='a']/no_xmldirective", true, S::get_one, 0, S::brief_none, true, u"a"},
      // A path read by a part of it would show an item that it does not name.
      {u"/[@id='a'][@id='b']", false, S::no_request, 0, S::brief_none, false, nullptr},
      {u"/[@id='a'x']", false, S::no_request, 0, S::brief_none, false, nullptr},
      {u"/[@id='a']x", false, S::no_request, 0, S::brief_none, false, nullptr},
      {u"/[@id='a'", false, S::no_request, 0, S::brief_none, false, nullptr},
      {u"/x/[@id='a']", false, S::no_request, 0, S::brief_none, false, nullptr},
      {u"/[@name='a']", false, S::no_request, 0, S::brief_none, false, nullptr},
      // A keyword spelt inside an id is part of the id.
      {u"/[@id='alno_xmldirectiveice']", true, S::get_one, 0, S::brief_none, false, u"alno_xmldirectiveice"},
      {u"/[@id='a/raw']", true, S::get_one, 0, S::brief_none, false, u"a/raw"},
      {u"/[@id=\"x/brief=id\"]/no_xmldirective", true, S::get_one, 0, S::brief_none, true, u"x/brief=id"},
      {u"/brief", true, S::get_all, 0, S::brief_selected, false, nullptr},
      {u"/brief=id", true, S::get_all, 0, S::brief_selected, false, nullptr},
  };
  for (const Row& row : rows) {
    weltUnicodeString url;
    url = row.url;
    // One RequestState is reused for every row, so each parse must reset what the previous row
    // set. The "/brief" row, coming after the "x/brief=id" row, expects an empty id.
    S::RequestState& request = provider->request;
    EXPECT_EQ(row.ok, request.ParseGetUrl(url.m_str)) << Ascii(row.url);
    EXPECT_EQ(row.kind, request.kind) << Ascii(row.url);
    EXPECT_EQ(row.raw, request.rawOutput) << Ascii(row.url);
    EXPECT_EQ(row.brief, request.briefMode) << Ascii(row.url);
    EXPECT_EQ(row.noDirective, request.noXmlDirective) << Ascii(row.url);
    // A null itemId and a null expected id both compare as the empty string.
    EXPECT_EQ(std::u16string(row.id != nullptr ? row.id : u""),
              std::u16string(request.itemId.m_str != nullptr ? request.itemId.m_str : u""))
        << Ascii(row.url);
  }
}

// After each parse, both maps are walked in their own order and the xml_name of each node whose
// output flag is set is collected. propertyMap nodes come first and specialPropertyMap nodes
// after, so in the "/raw" row "note" comes last. Naming "kind", the selector attribute, sets
// showSelectorAttribute and marks no property.
TEST_F(GetUrlTest, BriefMarksOnlyNamedProperties) {
  ASSERT_EQ(S_OK, StartProvider());
  struct Row {
    const char16_t* url;
    std::vector<std::string> marked;
    bool showSelector;
  } rows[] = {
      {u"/brief=name&brief=addr", {"addr", "name"}, false},
      {u"/brief=kind&brief=note", {"note"}, true},
      // Runs of "&" and "=" separate tokens, tokens that are no "brief"
      // and no name are passed over, and "brief/" closes the path.
      {u"/brief=name&&brief=addr&", {"addr", "name"}, false},
      {u"/brief&=name&x&brief=addr=", {"addr", "name"}, false},
      {u"/brief/", {}, false},
      {u"/brief=", {}, false},
      {u"/brief=note&brief", {"note"}, false},
      {u"/raw", {"addr", "count", "hash", "name", "secret", "note"}, true},
  };
  for (const Row& row : rows) {
    weltUnicodeString url;
    url = row.url;
    // Every URL in the table must parse; a failure stops the test, since the marks would then be
    // stale.
    ASSERT_TRUE(provider->request.ParseGetUrl(url.m_str));
    std::vector<std::string> marked;
    for (auto* node = provider->propertyMap.First(); node != nullptr; node = provider->propertyMap.Next(node))
      if (node->output) marked.push_back(node->xml_name);
    for (auto* node = provider->specialPropertyMap.First(); node != nullptr;
         node = provider->specialPropertyMap.Next(node))
      if (node->output) marked.push_back(node->xml_name);
    EXPECT_EQ(row.marked, marked) << Ascii(row.url);
    EXPECT_EQ(row.showSelector, provider->request.showSelectorAttribute) << Ascii(row.url);
  }
  // A keyword that is not read whole names nothing: the read is refused
  // rather than list what a part of it names.
  for (const char16_t* text : {u"/brief&brief=name", u"/briefjunk", u"/brief[@id='a']", u"/brief=nope",
                               u"/brief/x", u"/brief=name/", u"/brief=name&xbrief", u"/rawno_xmldirective",
                               u"/no_xml/rawdirective", u"/user/raw[@id='a']", u"/[@id='a']no_xmldirective",
                               u"/rawx", u"/brief=na/rawme"}) {
    // The same request state is reused, so a refused parse must not take any part of its URL as a
    // match.
    weltUnicodeString url;
    url = text;
    EXPECT_FALSE(provider->request.ParseGetUrl(url.m_str)) << Ascii(text);
  }
}

TEST_F(GetUrlTest, MalformedUrlIsLogged) {
  ASSERT_EQ(S_OK, StartProvider());
  // Logging for the Provider's errors is switched on and earlier messages are cleared, so only the
  // two lines of this GET are compared, in order. A predicate on 'name' gives no answer at all.
  jixhostLoggingTest::SetEnabled("Provider", "Error", true);
  jixhostLoggingTest::ClearMessages();
  EXPECT_EQ("(no answer)", Get("/users/[@name='a']"));
  std::vector<std::string> texts;
  for (const auto& message : jixhostLoggingTest::Messages()) texts.push_back(message.text);
  EXPECT_EQ((std::vector<std::string>{"Error getting XPath Predicate value for attribute 'id'\n",
                                      "While doing HTTP GET, syntax errors found in URL '[@name='a']'\n"}),
            texts);
}

}  // namespace
