// The library's access to the runtime's DOM: node accessors that turn a
// failing DOM call into an exception, the element wrapper with its attribute
// readers, the node dump, the factory creation and the replay of a DOM
// subtree as content-handler events.
#ifndef CONTENT_ZEPDOMUTILITY_H
#define CONTENT_ZEPDOMUTILITY_H

#include <cstdint>
#include <string>
#include <vector>

#include "welt/weltGuid.h"
#include "welt/weltPtr.h"
#include "welt/weltTypes.h"
#include "welt/weltUnicodeString.h"
#include "welt/weltUnknown.h"
#include "zep/dom.h"
#include "zep/zepCoCreate.h"

class zepContentHandler;

// Every accessor takes a node that must not be null (callers test first; a
// null node ends the process as an empty owning pointer does), calls one DOM
// method and, on a failing result, throws zepRunTimeException carrying the
// DOM's HRESULT and "unexpected error in DOM implementation: " with the
// method's name. Out pointers take over the DOM's reference and release what
// they held before.
class zepDomUtility {
 public:
  // A new copy of the node's name (none for an unnamed node); the string's
  // old contents are freed.
  static void GetNodeName(IDomNode* node, weltUnicodeString& name);
  // The node's name as UTF-8, the form in which names are compared with the
  // library's own texts; a unit that narrows to another character cannot
  // make a name pass for an ASCII one.
  static std::string GetNodeNameUtf8(IDomNode* node);
  // A new copy of the node's value (none when it has no value); the string's
  // old contents are freed.
  static void GetNodeValue(IDomNode* node, weltUnicodeString& value);
  static DOMNodeType GetNodeType(IDomNode* node);
  // Empty when the node has no attribute map.
  static void GetAttributes(IDomNode* node, weltPtr<IDomNamedNodeMap>& attributes);
  // The names of the node's attributes in the map's order; none when it has
  // no attribute map.
  static std::vector<std::u16string> GetAttributeNames(IDomNode* node);
  // Empty when there is none.
  static void GetFirstChild(IDomNode* node, weltPtr<IDomNode>& child);
  // Empty at the end; sibling may be the holder of node itself, which then
  // moves on.
  static void GetNextSibling(IDomNode* node, weltPtr<IDomNode>& sibling);
  static void GetParentNode(IDomNode* node, weltPtr<IDomNode>& parent);
  // Empty for a document node.
  static void GetOwnerDocument(IDomNode* node, weltPtr<IDomDocument>& document);

  // A DOM factory of the class (callers pass the runtime's CLSID_CDomFactory,
  // no outer object and the options 3) into factory. A failure throws
  // zepRunTimeException "could not create a DomFactory object from the
  // specified ClassID" with the runtime's HRESULT.
  static void CreateDomFactory(weltPtr<IDomFactory>& factory, const weltGuid& clsid, IUnknown* outer,
                               teInstanceCreationOptions options);

  // Replays the subtree under node (not null) into the handler through its
  // 16-bit entry points: an element gives StartElement (no namespace URI,
  // its name as local and qualified name), one Attribute per attribute in
  // the map's order, EndAttributes, its children and EndElement; a document
  // gives StartDocument, its children and EndDocument. Every other node,
  // text included, gives nothing, so only elements and attributes survive.
  // A failure throws; the events delivered before it stay delivered.
  static void WriteNode(zepContentHandler& handler, IDomNode* node);
};

// An element node with the attribute readers through which providers read
// their initialisation node and the bodies of update requests.
class zepDataElement {
 public:
  // Throws zepTargetDoesNotExistException for a null node and
  // zepRunTimeException with the QueryInterface result for a node that is no
  // element.
  explicit zepDataElement(IDomNode* node);

  // True with the value taken over into value (its old contents freed) when
  // the element has the attribute; false with value untouched when not.
  bool GetAttribute(BSTR name, weltUnicodeString& value) const;
  // The attribute read whole as a boolean (true, yes, on, false, no, off in
  // any case, or a decimal number, 0 being false) or as an unsigned 32-bit
  // decimal number, after leading blanks (zepValueText). False with value
  // untouched when the attribute is absent. A text that is not wholly such
  // a value throws zepRangeException through ThrowUnreadableAttribute,
  // naming the attribute and the text: read by its start, it would stand
  // for a value that was never sent.
  bool GetBooleanAttribute(BSTR name, bool& value) const;
  bool GetUnsignedAttribute(BSTR name, uint32_t& value) const;

  // Traces the element and throws zepTargetDoesNotExistException "Could not
  // find required <type> attribute '<name>' in an XML node.".
  [[noreturn]] void ThrowMissingAttribute(BSTR name, const char* typeName) const;
  // Traces the element and throws zepRangeException "The <type> attribute
  // '<name>' cannot be read: <reason>".
  [[noreturn]] void ThrowUnreadableAttribute(BSTR name, const char* typeName, const char* reason) const;

  // ThrowUnreadableAttribute with the text (its start) and why it is no
  // value of the type.
  [[noreturn]] void ThrowUnreadable(BSTR name, const weltUnicodeString& text, const char* typeName,
                                    const std::string& why) const;

  // The wrapped element, never empty.
  const weltPtr<IDomElement>& GetElement() const { return element; }

 private:
  weltPtr<IDomElement> element;
};

// Writes a description of the node (its address, type, name and attributes)
// to the trace sink. Throws only when the DOM fails.
void zepTraceNode(IDomNode* node);

#endif
