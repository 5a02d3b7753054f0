// An import is all or nothing against the parts its collection knows: a
// part that the provider does not know, wherever it stands in a body that
// goes in several chunks, refuses the whole import before its first chunk,
// on every mode, with the collection as it was.
#include <gtest/gtest.h>

#include <string>

#include "importexport/CRadImportExportHandler.h"
#include "importexport/radImportChunks.h"
#include "kym/CRadKymProfileProvider.h"
#include "kym/kymItemFixture.h"

namespace {

const char kProfileMapping[] =
    "<config><mapping xml_name_inner='profile' xml_name_outer='profiles'>"
    "<selectors><s kym_name='Profiles'/></selectors>"
    "<property_map kym_name='Description' kym_type='string' xml_name='description'/>"
    "</mapping></config>";

constexpr int kProfiles = 6000;

// kProfiles records, more than one chunk holds; `last` is put into the last
// one's start tag.
std::string Profiles(const std::string& last) {
  std::string body = "<profiles>\n";
  for (int i = 0; i < kProfiles; ++i) {
    body += "<profile id='p" + std::to_string(i) + "' description='" + std::string(80, 'd') + "'" +
            (i + 1 == kProfiles ? " " + last : std::string()) + "/>\n";
  }
  return body + "</profiles>\n";
}

size_t StoredProfiles() {
  size_t count = 0;
  for (int i = 0; i < kProfiles; ++i) {
    uint16_t exists = 0;
    const std::string key = "p" + std::to_string(i);
    if (jixlib_kymExists("Profiles", key.c_str(), nullptr, nullptr, &exists) == JIXLIB_KYM_OK && exists != 0) ++count;
  }
  return count;
}

class ImportUnknownPartsTest : public KymItemProviderTest<CRadKymProfileProvider> {
 protected:
  void SetUp() override {
    KymItemProviderTest::SetUp();
    ASSERT_EQ(S_OK, Start(kProfileMapping, "/profiles/"));
    zepCreateInstance(&handler);
    ASSERT_EQ(S_OK, host.Start(static_cast<IZepInit*>(handler),
                               "<component><init resource_provider_uri='/ie/'/></component>"));
  }
  void TearDown() override {
    KymItemProviderTest::TearDown();
    handler.Release();
  }

  weltPtr<weltObject<CRadImportExportHandler>> handler;
};

TEST_F(ImportUnknownPartsTest, APartUnknownInTheLastRecordStoresNothingOnEveryMode) {
  const std::string refused = Profiles("colour='red'");
  ASSERT_GT(refused.size(), radImportChunks::kChunkLimit);
  for (const char* mode : {"merge_all", "merge_nooverwrite", "replace_all"}) {
    SCOPED_TRACE(mode);
    Put("Profiles", "kept", "Description", "as it was");
    const jixhostOutcome outcome =
        host.Put(std::string("/ie/?import_uri=/profiles/&import_mode=") + mode, refused);
    EXPECT_EQ(400, outcome.status) << outcome.message;
    EXPECT_NE(std::string::npos,
              outcome.message.find("the attribute 'colour' of <profile> is unknown: nothing is stored!"))
        << outcome.message;
    EXPECT_EQ(0u, StoredProfiles());
    EXPECT_EQ("as it was", property("Profiles", "kept", "Description"));
  }
  // The same body without the part goes whole.
  const jixhostOutcome taken = host.Put("/ie/?import_uri=/profiles/&import_mode=merge_all", Profiles(""));
  EXPECT_EQ(200, taken.status) << taken.message;
  EXPECT_EQ(static_cast<size_t>(kProfiles), StoredProfiles());
}

}  // namespace
