// The one instantiation of the provider shell over radJixSerializer, and
// its shared start steps.
#include "jix/radJixProviderShell.h"

#include "content/zepDomUtility.h"
#include "strings/zepBSTRConstant.h"

template class radProviderShell<radJixSerializer>;

namespace {

const zepBSTRConstant kXmlNameOuter("xml_name_outer");
const zepBSTRConstant kXmlNameInner("xml_name_inner");

}  // namespace

void RequireXmlNames(zepInitUtility& utility) {
  const zepDataElement init(utility.GetInitElement());
  for (BSTR key : {static_cast<BSTR>(kXmlNameOuter), static_cast<BSTR>(kXmlNameInner)}) {
    weltUnicodeString name;
    if (!init.GetAttribute(key, name)) init.ThrowMissingAttribute(key, "string");
    if (name.Length() == 0) init.ThrowUnreadableAttribute(key, "string", "the value is empty");
  }
}
