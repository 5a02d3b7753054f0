// The host's text form of a DOM answer.
#include <string>
#include <vector>

#include "host/jixhostRequest.h"
#include "host/jixhostResourceServer.h"
#include "welt/weltPtr.h"
#include "zep/zepBstr.h"
#include "zep/zepPlatformText.h"

namespace {

// The five markup characters as entities, the rest as UTF-8.
void AppendEscaped(std::string& out, BSTR text) {
  std::string utf8 = zepTextToUtf8(std::u16string(text != nullptr ? text : u"", SysStringLen(text)));
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c; break;
    }
  }
}

// A string out of a DOM call, freed when the holder goes.
struct Text {
  BSTR value = nullptr;
  ~Text() { SysFreeString(value); }
};

HRESULT AppendName(std::string& out, IDomNode* node) {
  Text name;
  HRESULT hr = node->get_nodeName(&name.value);
  if (FAILED(hr)) return hr;
  AppendEscaped(out, name.value);
  return S_OK;
}

HRESULT AppendValue(std::string& out, IDomNode* node) {
  Text value;
  HRESULT hr = node->get_nodeValue(&value.value);
  if (FAILED(hr)) return hr;
  AppendEscaped(out, value.value);
  return S_OK;
}

// Writes the start tag; an element without children is closed at once as
// <name/>.
HRESULT OpenElement(std::string& out, IDomNode* element, bool hasChildren) {
  out += '<';
  HRESULT hr = AppendName(out, element);
  if (FAILED(hr)) return hr;
  weltPtr<IDomNamedNodeMap> attributes;
  hr = element->get_attributes(&attributes);
  if (FAILED(hr)) return hr;
  int32_t count = 0;
  if (attributes && FAILED(hr = attributes->get_length(&count))) return hr;
  for (int32_t i = 0; i < count; ++i) {
    weltPtr<IDomNode> attribute;
    hr = attributes->item(i, &attribute);
    if (FAILED(hr)) return hr;
    if (!attribute) continue;
    out += ' ';
    if (FAILED(hr = AppendName(out, attribute))) return hr;
    out += "=\"";
    if (FAILED(hr = AppendValue(out, attribute))) return hr;
    out += '"';
  }
  out += hasChildren ? ">" : "/>";
  return S_OK;
}

HRESULT CloseElement(std::string& out, IDomNode* element) {
  out += "</";
  HRESULT hr = AppendName(out, element);
  if (FAILED(hr)) return hr;
  out += '>';
  return S_OK;
}

// One open element of the walk and the child to be written next.
struct Frame {
  weltPtr<IDomNode> element;
  weltPtr<IDomNode> next;
};

// Writes a node without recursion, so the depth of a tree is no limit.
HRESULT WriteNode(std::string& out, IDomNode* top) {
  std::vector<Frame> open;
  weltPtr<IDomNode> node = top;
  for (;;) {
    DOMNodeType type = 0;
    HRESULT hr = node->get_nodeType(&type);
    if (FAILED(hr)) return hr;
    weltPtr<IDomNode> firstChild;
    if (type == DOM_ELEMENT_NODE || type == DOM_DOCUMENT_NODE) {
      if (FAILED(hr = node->get_firstChild(&firstChild))) return hr;
    }
    if (type == DOM_ELEMENT_NODE) {
      if (FAILED(hr = OpenElement(out, node, firstChild != nullptr))) return hr;
    } else if (type == DOM_TEXT_NODE || type == DOM_CDATA_SECTION_NODE || type == DOM_ATTRIBUTE_NODE) {
      if (FAILED(hr = AppendValue(out, node))) return hr;
    }
    if (firstChild) open.push_back(Frame{node, firstChild});
    node.Release();

    // Continue with the next child of the innermost open node, closing the
    // nodes that have none left.
    while (!open.empty()) {
      Frame& frame = open.back();
      if (frame.next) {
        node = frame.next;
        weltPtr<IDomNode> sibling;
        if (FAILED(hr = node->get_nextSibling(&sibling))) return hr;
        frame.next = sibling;
        break;
      }
      DOMNodeType openType = 0;
      if (FAILED(hr = frame.element->get_nodeType(&openType))) return hr;
      if (openType == DOM_ELEMENT_NODE && FAILED(hr = CloseElement(out, frame.element))) return hr;
      open.pop_back();
    }
    if (!node) return S_OK;
  }
}

}  // namespace

HRESULT jixhostWriteXml(IDomNode* node, std::string* text) {
  if (text == nullptr) return E_POINTER;
  if (node == nullptr) return E_INVALIDARG;
  std::string out;
  HRESULT hr = WriteNode(out, node);
  if (FAILED(hr)) return hr;
  *text = std::move(out);
  return S_OK;
}
