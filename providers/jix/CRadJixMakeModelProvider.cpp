// The NAS make and model provider's answer.
#include "jix/CRadJixMakeModelProvider.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/radHostText.h"
#include "host/jixlibCatalog.h"

namespace {

// Attribute names of each inner element; the element names themselves come from outerName and
// innerName rather than from constants here.
const char kId[] = "id";
const char kHelpId[] = "helpID";

}  // namespace

bool CRadJixMakeModelProvider::KnowsPath(BSTR /*tail*/) { return true; }

void CRadJixMakeModelProvider::SerializeResource(BSTR /*tail*/, zepContentHandler& handler) {
  const char* outer = outerName.c_str();
  const char* inner = innerName.c_str();
  handler.StartElement(nullptr, outer, outer);
  handler.EndAttributes();

  // The walk starts from null and asks for the product after each one until null comes back, so a
  // host without products yields an empty outer element.
  for (PRODUCT_S* product = jixlib_prodGetNextProduct(nullptr); product != nullptr;
       product = jixlib_prodGetNextProduct(product)) {
    // The record is the host's; the name field need not hold a terminator.
    const std::string name =
        radProviderUtility::HostText(product->name, strnlen(product->name, sizeof(product->name)));
    // Twenty bytes hold any 32-bit unsigned value in decimal plus its terminator; 4294967295 takes
    // ten digits.
    char helpId[20] = {};
    std::snprintf(helpId, sizeof(helpId), "%u", static_cast<unsigned>(product->helpId));

    handler.StartElement(nullptr, inner, inner);
    handler.Attribute(kId, name.c_str());
    handler.Attribute(kHelpId, helpId);
    handler.EndAttributes();
    handler.EndElement(nullptr, inner, inner);
  }

  handler.EndElement(nullptr, outer, outer);
}
