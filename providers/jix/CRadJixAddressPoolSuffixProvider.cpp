// The address-pool suffix provider's answer.
#include "jix/CRadJixAddressPoolSuffixProvider.h"

#include <cstring>
#include <string>

#include "clients/zepLogBuffer.h"
#include "common/radHostText.h"
#include "content/zepDomUtility.h"
#include "host/jixlibCatalog.h"
#include "jix/radJixNodeLookup.h"
#include "strings/zepBSTRConstant.h"
#include "strings/zepBuffer.h"
#include "welt/weltUnicodeString.h"
#include "zep/dom.h"
#include "zep/zepException.h"

namespace {

const zepBSTRConstant kPoolListUri("/addressPools/IP/");
const zepBSTRConstant kIdName("id");
const char kId[] = "id";
const char kRasClientPool[] = "pool associated with RAS Client";
const char kStringType[] = "string";
const char kPoolsLeftOut[] = "The pool suffixes cannot list every address pool: their read leaves one out: ";

void WriteEntry(zepContentHandler& handler, const char* inner, const char* text) {
  handler.StartElement(nullptr, inner, inner);
  handler.Attribute(kId, text);
  handler.EndAttributes();
  handler.EndElement(nullptr, inner, inner);
}

// A pool name as the database answered it, in UTF-8 (an unpaired surrogate
// ends it) and escaped like every host text.
std::string PoolName(const weltUnicodeString& text) {
  const zepBuffer<char> utf8(text.m_str);
  return radProviderUtility::HostText(utf8.Data(), utf8.Length());
}

}  // namespace

void CRadJixAddressPoolSuffixProvider::StartOwnSteps(zepInitUtility& utility) {
  RequireXmlNames(utility);
  nodeFinder.Release();
  zepGetProvider(zepDependencyMap, utility, "ResourceServer", &nodeFinder);
}

void CRadJixAddressPoolSuffixProvider::StopOwnSteps() { nodeFinder.Release(); }

bool CRadJixAddressPoolSuffixProvider::KnowsPath(BSTR /*tail*/) { return true; }

void CRadJixAddressPoolSuffixProvider::SerializeResource(BSTR /*tail*/, zepContentHandler& handler) {
  const char* outer = outerName.c_str();
  const char* inner = innerName.c_str();
  handler.StartElement(nullptr, outer, outer);
  handler.EndAttributes();

  for (ADDR_POOL_SUFFIX_S* suffix = jixlib_poolGetNextSuffix(0, nullptr); suffix != nullptr;
       suffix = jixlib_poolGetNextSuffix(0, suffix)) {
    // The record is the host's; its name need not hold a terminator.
    const std::string name =
        radProviderUtility::HostText(suffix->name, strnlen(suffix->name, sizeof(suffix->name)));
    WriteEntry(handler, inner, name.c_str());
  }

  // Without a node finder (a start that failed) there is no one to ask for
  // the pools.
  weltPtr<IDomNode> pools;
  std::string leftOut;
  if (!!nodeFinder) radJixNodeLookup::FindResourceNode(nodeFinder, kPoolListUri, pools, &leftOut);
  // The list would read as every pool without the one left out.
  if (!leftOut.empty()) {
    const std::string problem = kPoolsLeftOut + leftOut;
    if (errorLog.IsEnabled()) zepLogBuffer(&errorLog) << problem;
    ZEP_THROW(zepRunTimeException, problem.c_str());
  }
  if (!!pools) {
    weltPtr<IDomNode> child;
    zepDomUtility::GetFirstChild(pools, child);
    while (!!child) {
      zepDataElement pool(child);
      weltUnicodeString id;
      if (!pool.GetAttribute(kIdName, id)) pool.ThrowMissingAttribute(kIdName, kStringType);
      WriteEntry(handler, inner, PoolName(id).c_str());
      weltPtr<IDomNode> next;
      zepDomUtility::GetNextSibling(child, next);
      child = next;
    }
    WriteEntry(handler, inner, kRasClientPool);
  }

  handler.EndElement(nullptr, outer, outer);
}
