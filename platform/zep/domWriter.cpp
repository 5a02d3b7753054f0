// The runtime's DOM as XML text, for the host's resource server.
#include <cstdint>
#include <new>
#include <string>

#include "domTree.h"
#include "zep/dom.h"

namespace {

using zepDom::Node;

// One code point becomes 1 to 4 bytes. For example, U+00E9 gives 0xC3 (0xC0 | 3) and then 0xA9
// (0x80 | 0x29).
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Escapes markup characters; in attribute values also the quote and the
// whitespace that a parser would otherwise normalise to blanks. A lone
// surrogate cannot be written as UTF-8 and becomes U+FFFD.
void AppendEscaped(std::string& out, const std::u16string& text, bool attribute) {
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    switch (code) {
      case u'&': out += "&amp;"; continue;
      case u'<': out += "&lt;"; continue;
      case u'>': out += "&gt;"; continue;
      case u'"':
        if (attribute) { out += "&quot;"; continue; }
        break;
      case u'\t':
        if (attribute) { out += "&#9;"; continue; }
        break;
      case u'\n':
        if (attribute) { out += "&#10;"; continue; }
        break;
      // A carriage return is escaped everywhere, because an XML parser turns a literal one into a
      // line feed.
      case u'\r':
        out += "&#13;";
        continue;
      default:
        break;
    }
    // A high surrogate followed by a low one joins into one code point. D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600, which is written as four bytes.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    AppendUtf8(out, code);
  }
}

void AppendName(std::string& out, const std::u16string& name) { AppendEscaped(out, name, false); }

void OpenElement(std::string& out, const Node* element) {
  out += '<';
  AppendName(out, element->name);
  for (const Node* attribute : element->attributes) {
    out += ' ';
    AppendName(out, attribute->name);
    out += "=\"";
    AppendEscaped(out, attribute->value, true);
    out += '"';
  }
  // An element with no children is written self-closed, and CloseElement writes nothing for it.
  out += element->firstChild != nullptr ? ">" : "/>";
}

void CloseElement(std::string& out, const Node* element) {
  if (element->firstChild == nullptr) return;
  out += "</";
  AppendName(out, element->name);
  out += '>';
}

// Walks without recursion, so the depth of a tree is no limit.
void WriteSubtree(std::string& out, const Node* root) {
  // Take root <a> holding a text t and then <b/>. The walk opens a, descends to t and writes it,
  // moves to b and writes <b/>, then climbs to a and writes </a>.
  const Node* node = root;
  for (;;) {
    if (node->type == DOM_ELEMENT_NODE) {
      OpenElement(out, node);
      if (node->firstChild != nullptr) {
        node = node->firstChild;
        continue;
      }
    } else {
      AppendEscaped(out, node->value, false);
    }
    // Close every element that this node finishes.
    while (node != root && node->nextSibling == nullptr) {
      node = node->parent;
      CloseElement(out, node);
    }
    // The walk ends on reaching root again, so siblings of root are never written.
    if (node == root) return;
    node = node->nextSibling;
  }
}

void Write(std::string& out, const Node* top) {
  // A document has no markup of its own, so only its children are written, each as a subtree.
  if (top->type != DOM_DOCUMENT_NODE) {
    WriteSubtree(out, top);
    return;
  }
  for (const Node* child = top->firstChild; child != nullptr; child = child->nextSibling)
    WriteSubtree(out, child);
}

}  // namespace

HRESULT zepDomWriteXml(IDomNode* node, std::string* text) {
  if (text == nullptr) return E_POINTER;
  // NodeOf gives null for objects that are not nodes of this tree, and these fail like a null
  // node.
  const Node* top = node != nullptr ? zepDom::NodeOf(node) : nullptr;
  if (top == nullptr) return E_INVALIDARG;
  try {
    // The text is built in a local string, so *text changes only on success.
    std::string out;
    Write(out, top);
    *text = std::move(out);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
