// The registry through which collections that keep files learn of each
// other's items.
#include <gtest/gtest.h>

#include <string>

#include "serializer/radKymCollectionCopy.h"
#include "serializerFixture.h"
#include "strings/zepText.h"

namespace {

using CollectionRegistryTest = SerializerTest;

// A refusal names the collection that owns a file by its prefix as it was
// registered, whatever characters the prefix holds.
TEST_F(CollectionRegistryTest, AnotherCollectionsFileIsNamedByItsWholePrefix) {
  put("Users", "k", "Name", "x");
  zepCreateInstance(&provider);
  radKymCollectionScope owner;
  owner.databases = {"Users"};
  owner.privateFiles = true;
  radKymCollectionScope own;
  own.databases = {"++Profiles"};
  own.privateFiles = true;
  const weltUnicodeString prefix = zepText::BstrFromUtf8("/z\xC3\xA9rtifikat\xE2\x82\xAC/");
  os_mutex mutex;
  radKymCollectionRegistry::Register(prefix.m_str, static_cast<IZepInit*>(provider), owner, &mutex);
  EXPECT_EQ("/z\xC3\xA9rtifikat\xE2\x82\xAC/", radKymCollectionRegistry::OtherFileOwner(own, "k"));
  EXPECT_EQ("", radKymCollectionRegistry::OtherFileOwner(own, "none"));
  radKymCollectionRegistry::Unregister(prefix.m_str, static_cast<IZepInit*>(provider));
}

}  // namespace
