// Creation, start and stop of the configured components.
#include "components.h"

#include <cstdio>
#include <cstring>

#include "welt/weltClassFactory.h"
#include "zep/weltModule.h"
#include "zep/weltSystem.h"
#include "zep/zepAggregant.h"
#include "zep/zepBstr.h"
#include "zep/zepPlatformText.h"

namespace {

// Compared exactly and case-sensitively against each child's node name.
constexpr char16_t kComponentElement[] = u"component";

// A string out of a DOM call, freed when the holder goes.
struct OwnedText {
  BSTR value = nullptr;
  // Frees whatever the DOM call left, also on the early returns.
  ~OwnedText() { SysFreeString(value); }
};

// The attribute's value, or false when the element has none.
bool Attribute(IDomElement* element, const char16_t* name, std::u16string* value) {
  BSTR nameText = zepTextNewBstr(name);
  OwnedText text;
  HRESULT hr = element->getAttribute(nameText, &text.value);
  SysFreeString(nameText);
  // Only S_OK with a string counts; S_FALSE or a null value means the attribute is absent.
  if (hr != S_OK || text.value == nullptr) return false;
  *value = std::u16string(text.value, SysStringLen(text.value));
  return true;
}

bool IsComponent(IDomNode* node) {
  DOMNodeType type = 0;
  OwnedText name;
  // Text, comment and other non-element nodes are skipped.
  if (FAILED(node->get_nodeType(&type)) || type != DOM_ELEMENT_NODE) return false;
  if (FAILED(node->get_nodeName(&name.value)) || name.value == nullptr) return false;
  return std::u16string(name.value, SysStringLen(name.value)) == kComponentElement;
}

// A UTF-16 unit beyond ASCII is no digit, whatever its low byte.
int HexDigit(char16_t c) { return c < 0x80 ? zepTextHexValue(static_cast<char>(c)) : -1; }

// Reads the 8-4-4-4-12 form, with or without braces.
bool ParseGuid(std::u16string text, weltGuid* id) {
  // Braces are dropped only when both are present on a 38-unit text.
  if (text.size() == 38 && text.front() == u'{' && text.back() == u'}') text = text.substr(1, 36);
  if (text.size() != 36) return false;
  uint8_t bytes[16];
  size_t count = 0;
  for (size_t i = 0; i < text.size();) {
    // Hyphens must stand at 8, 13, 18 and 23; the groups between them have even lengths, so `i +
    // 1` stays inside the text and the 32 digits fill exactly 16 bytes.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != u'-') return false;
      ++i;
      continue;
    }
    int high = HexDigit(text[i]);
    int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[count++] = static_cast<uint8_t>(high * 16 + low);
    i += 2;
  }
  // The first three fields are read big-endian in text order: "01234567-89ab-..." gives Data1
  // 0x01234567 and Data2 0x89AB; the last eight bytes are copied in text order.
  id->Data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  id->Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  id->Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  std::memcpy(id->Data4, bytes + 8, 8);
  return true;
}

// The class a component element names; false, with the reason, when it
// names none that the library registered.
bool FindClass(IDomElement* element, weltGuid* clsid, std::string* name, std::string* problem) {
  std::u16string text;
  // A progid is used in preference to a clsid when both are given.
  if (Attribute(element, u"progid", &text)) {
    *name = zepTextToUtf8(text);
    // Looked up among the names the runtime registered; no runtime singleton counts as not found.
    if (weltSystem::_pSingleton == nullptr || weltSystem::_pSingleton->FindGuidByName(text.c_str(), clsid) != S_OK) {
      *problem = "the library has no class of that ProgID";
      return false;
    }
    return true;
  }
  if (Attribute(element, u"clsid", &text)) {
    *name = zepTextToUtf8(text);
    // The clsid is only parsed here; a class the library does not create shows up later as
    // CLASS_E_CLASSNOTAVAILABLE.
    if (!ParseGuid(text, clsid)) {
      *problem = "the clsid is not a class identifier";
      return false;
    }
    return true;
  }
  *name = "(unnamed)";
  *problem = "the element has neither a progid nor a clsid attribute";
  return false;
}

void SetFailure(hostFailure* failure, HRESULT hr, const std::string& text) {
  failure->hr = hr;
  failure->text = text;
}

}  // namespace

hostComponents::hostComponents(weltModule& module, jixhostSubsystem* subsystem)
    : m_module(module), m_subsystem(subsystem) {}

hostComponents::~hostComponents() { StopAll(); }

// Only direct children of the root are started, in document order. The first failure ends the
// walk; components started before it stay in `m_started` for StopAll.
bool hostComponents::StartAll(IDomElement* root, hostFailure* failure) {
  weltPtr<IDomNode> child;
  // A root whose children cannot be read counts as one without components.
  if (FAILED(root->get_firstChild(&child))) return true;
  while (child) {
    if (IsComponent(child)) {
      weltPtr<IDomElement> element;
      // A component node that yields no element interface is skipped silently.
      if (SUCCEEDED(child.QueryInterface(&element)) && element && !StartOne(element, failure)) return false;
    }
    weltPtr<IDomNode> next;
    // If the next sibling cannot be read, the walk ends but still succeeds.
    if (FAILED(child->get_nextSibling(&next))) break;
    child = next;
  }
  return true;
}

bool hostComponents::StartOne(IDomElement* element, hostFailure* failure) {
  weltGuid clsid{};
  std::string name;
  std::string problem;
  // A component without a usable class is a warning on standard error, and the run goes on.
  if (!FindClass(element, &clsid, &name, &problem)) {
    std::fprintf(stderr, "radkym-host: warning: skipping component %s: %s\n", name.c_str(), problem.c_str());
    return true;
  }
  weltPtr<IClassFactory> factory;
  HRESULT hr = m_module.GetClassObject(clsid, weltUuidOf<IClassFactory>(), reinterpret_cast<void**>(&factory));
  if (hr == CLASS_E_CLASSNOTAVAILABLE) {
    std::fprintf(stderr, "radkym-host: warning: skipping component %s: the library does not create that class\n",
                 name.c_str());
    return true;
  }
  if (FAILED(hr) || !factory) {
    SetFailure(failure, FAILED(hr) ? hr : E_FAIL, "no class factory for component " + name);
    return false;
  }

  // Every component the class depends on must be one of the host's.
  weltPtr<IZepDependencyList> dependencies;
  // Dependencies are checked before the instance is created; a factory without a dependency list
  // has none.
  if (SUCCEEDED(factory.QueryInterface(&dependencies)) && dependencies) {
    int32_t count = 0;
    // Its result is not checked; on failure `count` stays 0 and nothing is checked.
    dependencies->get_Count(&count);
    weltPtr<IZepObjectRegistry> registry;
    m_subsystem->get_ObjectRegistry(&registry);
    // Without an object registry the loop does not run, and no dependency is checked.
    for (int32_t i = 0; i < count && registry; ++i) {
      OwnedText dependency;
      if (FAILED(dependencies->get_Item(i, &dependency.value))) continue;
      weltPtr<IUnknown> found;
      // A dependency counts as missing whenever the registry lookup fails.
      if (FAILED(registry->GetEntry(dependency.value, weltSystemIDs::IUnknown, reinterpret_cast<void**>(&found)))) {
        SetFailure(failure, E_FAIL,
                   "component " + name + " depends on " +
                       zepTextToUtf8(std::u16string(dependency.value, SysStringLen(dependency.value))) +
                       ", which the host does not have");
        return false;
      }
    }
  }

  weltPtr<IUnknown> object;
  hr = factory->CreateInstance(nullptr, weltSystemIDs::IUnknown, reinterpret_cast<void**>(&object));
  if (FAILED(hr) || !object) {
    SetFailure(failure, FAILED(hr) ? hr : E_FAIL, "cannot create component " + name);
    return false;
  }
  weltPtr<IZepAggregant> aggregant;
  weltPtr<IZepInit> init;
  if (FAILED(object.QueryInterface(&aggregant)) || !aggregant || FAILED(object.QueryInterface(&init)) || !init) {
    SetFailure(failure, E_NOINTERFACE, "component " + name + " lacks IZepAggregant or IZepInit");
    return false;
  }
  // The component's own configuration element is handed over as its initialisation XML.
  hr = aggregant->put_InitializationXml(element);
  if (FAILED(hr)) {
    SetFailure(failure, hr, "component " + name + " refused its initialisation XML");
    return false;
  }
  weltPtr<jixhostInitResponse> response;
  response.Attach(jixhostInitResponse::Create());
  hr = init->Start(m_subsystem, response);
  if (FAILED(hr)) {
    SetFailure(failure, hr, "component " + name + " failed to start");
    return false;
  }
  // Recorded only after Start succeeds, so StopAll stops only components that started.
  m_started.push_back(Started{name, init});
  return true;
}

void hostComponents::StopAll() {
  // Stops in the reverse order of starting. Each component leaves the list before its Stop, so a
  // second StopAll, such as the one in the destructor, finds nothing to do.
  while (!m_started.empty()) {
    Started component = m_started.back();
    m_started.pop_back();
    weltPtr<jixhostInitResponse> response;
    response.Attach(jixhostInitResponse::Create());
    HRESULT hr = component.init->Stop(m_subsystem, response);
    // A failed stop is only reported, and the remaining components are still stopped.
    if (FAILED(hr)) {
      std::fprintf(stderr, "radkym-host: component %s failed to stop: 0x%08X\n", component.name.c_str(),
                   static_cast<unsigned>(hr));
    }
  }
}
