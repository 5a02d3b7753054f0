// A starting component's access to its configuration and its dependencies.
#include "zep/zepInitUtility.h"

#include <strings.h>

#include <string>

#include "content/zepDomUtility.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepException.h"

namespace {

constexpr char kInitElementName[] = "init";
constexpr char kLoggingMgrName[] = "LoggingMgr";

// True when the 16-bit name is exactly the ASCII text.
bool NameIs(const weltUnicodeString& name, const char* text) {
  // A null name never matches. Tracing text "init": the name "init" ends on a 0 unit and matches.
  // "initx" fails the final check on 'x'. "in" fails when its 0 unit meets 'i'.
  if (name.m_str == nullptr) return false;
  const OLECHAR* unit = name.m_str;
  for (; *text != '\0'; ++text, ++unit) {
    // Each byte is widened as unsigned, so bytes above 127 compare as 128 to 255 rather than as
    // negative values.
    if (*unit != static_cast<unsigned char>(*text)) return false;
  }
  return *unit == 0;
}

// The map must name the dependency; a component may reach only what its
// class declares.
void RequireDependency(const char* const* dependencyMap, const char* name) {
  // The map is an array ended by a null entry. The match ignores case, so an entry "loggingmgr"
  // admits a request for "LoggingMgr".
  for (const char* const* entry = dependencyMap; *entry != nullptr; ++entry) {
    if (strcasecmp(*entry, name) == 0) return;
  }
  std::string message = std::string("object tried to retrieve object registry entry '") + name +
                        "', for which it does not have a ZEP_DEPENDENCY_ENTRY";
  ZEP_THROW(zepUnexpectedCallException, message.c_str());
}

}  // namespace

zepInitUtility::zepInitUtility(IZepSubsystem* hostSubsystem, IDomNode* initializationXml) {
  if (hostSubsystem == nullptr) {
    ZEP_THROW(zepTargetDoesNotExistException, "zepInitUtility cannot be constructed without a host subsystem");
  }
  if (initializationXml == nullptr) {
    ZEP_THROW(zepTargetDoesNotExistException,
              "zepInitUtility cannot be constructed with NULL initialization XML, omit parameter if intentional");
  }
  host = hostSubsystem;
  xml = initializationXml;
}

// The registry is fetched once and cached. Both a failing call and a success that yields null
// throw, so the returned pointer is never null.
IZepObjectRegistry* zepInitUtility::GetObjectRegistry() {
  if (!registry) {
    if (FAILED(host->get_ObjectRegistry(&registry))) {
      ZEP_THROW(zepTargetDoesNotExistException, "host subsystem failed to return its object registry");
    }
    if (!registry) {
      ZEP_THROW(zepTargetDoesNotExistException,
                "zepInitUtility cannot operate in a host subsystem without an object registry");
    }
  }
  return registry;
}

// Searches only the direct children of xml for the first node named exactly "init", with case
// counted, unlike dependency names. The result is cached, and the call throws when there is no
// such child.
const weltPtr<IDomElement>& zepInitUtility::GetInitElement() {
  if (!initElement) {
    weltPtr<IDomNode> child;
    zepDomUtility::GetFirstChild(xml, child);
    while (child) {
      weltUnicodeString name;
      zepDomUtility::GetNodeName(child, name);
      if (NameIs(name, kInitElementName)) {
        HRESULT hr = child.QueryInterface(&initElement);
        if (FAILED(hr)) {
          ZEP_THROW_RESULT(zepRunTimeException,
                           "object used to construct DOM utility object does not support the required interface", hr);
        }
        break;
      }
      // Passing child as both source and target moves the cursor forward. The loop ends when no
      // sibling is left.
      zepDomUtility::GetNextSibling(child, child);
    }
    if (!initElement) {
      ZEP_THROW(zepTargetDoesNotExistException, "zepInitUtility cannot find <init> node under supplied configuration XML");
    }
  }
  return initElement;
}

IZepLoggingMgr* zepInitUtility::GetLoggingMgr(const char* const* dependencyMap) {
  if (dependencyMap == nullptr) {
    ZEP_THROW(zepUnexpectedCallException, "zepGetProvider can only be used on objects with ZEP_DEPENDENCY_MAP support");
  }
  // The map is checked on every call, even once loggingMgr is cached, so an undeclared dependency
  // fails no matter when it is requested.
  RequireDependency(dependencyMap, kLoggingMgrName);
  if (!loggingMgr) {
    weltUnicodeString name;
    // The name is converted to 16-bit units because the registry takes the BSTR held in m_str.
    name = kLoggingMgrName;
    if (FAILED(GetObjectRegistry()->GetEntry(name.m_str, weltUuidOf<IZepLoggingMgr>(),
                                             reinterpret_cast<void**>(&loggingMgr)))) {
      ZEP_THROW(zepTargetDoesNotExistException, "failed to find the logging mgr from the local object registry");
    }
  }
  return loggingMgr;
}

// Works like GetLoggingMgr, but caches nothing and passes the caller's interface id. A registry
// failure throws with its HRESULT attached.
void zepGetProviderEntry(const char* const* dependencyMap, zepInitUtility& utility, const char* name,
                         const weltGuid& iid, void** out) {
  if (out == nullptr) ZEP_THROW(zepTargetDoesNotExistException, "zepGetProvider cannot fetch interface into NULL pointer");
  if (dependencyMap == nullptr) {
    ZEP_THROW(zepUnexpectedCallException, "zepGetProvider can only be used on objects with ZEP_DEPENDENCY_MAP support");
  }
  if (name == nullptr) ZEP_THROW(zepRangeException, "zepGetProvider requires a non-NULL provider name");
  RequireDependency(dependencyMap, name);

  weltUnicodeString entryName;
  entryName = name;
  HRESULT hr = utility.GetObjectRegistry()->GetEntry(entryName.m_str, iid, out);
  if (FAILED(hr)) ZEP_THROW_RESULT(zepRunTimeException, "could not retrieve the named provider from the object registry", hr);
}
