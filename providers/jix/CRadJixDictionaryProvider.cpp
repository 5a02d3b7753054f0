// The master dictionary provider's start step, its answer and its cache.
#include "jix/CRadJixDictionaryProvider.h"

#include <cstring>

#include "common/radAttributeXml.h"
#include "content/zepDomBuilder.h"
#include "zep/zepException.h"

namespace {

const char kMasterDictionary[] = "dictiona.dcm";
const char kNoMasterDictionary[] = "The master dictionary is not found!";

struct ListKind {
  const char* outerName;
  uint32_t kind;
};

const ListKind kListKinds[] = {
    {"checkList", CRadJixDictionaryProvider::kCheckList},
    {"returnList", CRadJixDictionaryProvider::kReturnList},
    {"tunnelList", CRadJixDictionaryProvider::kTunnelList},
};

// The list kind that the outer name asks for (exact, case-sensitive); 0 for
// none.
uint32_t KindOf(const char* outerName) {
  if (outerName == nullptr) return 0;
  for (const ListKind& row : kListKinds) {
    if (std::strcmp(row.outerName, outerName) == 0) return row.kind;
  }
  return 0;
}

}  // namespace

void CRadJixDictionaryProvider::StartOwnSteps(zepInitUtility& utility) {
  RequireXmlNames(utility);
  dictionary = jixlib_dictFindDict(kMasterDictionary);
  if (dictionary == nullptr) ZEP_THROW(zepRunTimeException, kNoMasterDictionary);
  cachedVersion = 0;
}

bool CRadJixDictionaryProvider::KnowsPath(BSTR /*tail*/) { return true; }

void CRadJixDictionaryProvider::SerializeResource(BSTR /*tail*/, zepContentHandler& handler) {
  const uint32_t version = jixlib_dictMasterMaskGetVersion();
  zepDomBuilder* builder = dynamic_cast<zepDomBuilder*>(&handler);

  if (builder != nullptr && !!cachedDocument && cachedVersion >= version) {
    builder->SetDocument(cachedDocument);
    return;
  }

  const char* outer = outerName.c_str();
  handler.StartElement(nullptr, outer, outer);
  handler.EndAttributes();
  const uint32_t kind = KindOf(outer);
  if (kind != 0) WriteAttributes(handler, kind);
  handler.EndElement(nullptr, outer, outer);

  // Only a document that the read's own builder made can be kept and handed
  // back; any other handler has received its events already.
  if (builder == nullptr) return;
  weltPtr<IDomDocument> built;
  builder->GetDocument(&built);
  if (!built) return;
  // The cache changes only once the rebuild has succeeded.
  cachedVersion = version;
  cachedDocument = static_cast<IDomDocument*>(built);
  builder->SetDocument(cachedDocument);
}

void CRadJixDictionaryProvider::WriteAttributes(zepContentHandler& handler, uint32_t kind) {
  if (dictionary == nullptr) return;
  uint32_t position = 0;
  for (DICT_ATTR_S* attribute = dictionary->firstAttribute; attribute != nullptr;
       attribute = attribute->next, ++position) {
    if (attribute->listed == 0) continue;
    if (jixlib_dictMasterMaskUsedAttr(position) == 0) continue;
    if ((attribute->usage & kind) == 0) continue;
    radProviderUtility::WriteDictionaryAttribute(dictionary, attribute, innerName.c_str(), handler, kind);
  }
}
