// The runtime's DOM factory: new documents, and documents parsed from bytes with expat.
#include "domFactory.h"

#include <expat.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "domTree.h"
#include "zep/dom.h"
#include "zep/zepPlatformText.h"
#include "zep/zepRuntimeTesting.h"

namespace {

using zepDom::Node;

// How much of a text expat is handed at a time.
constexpr int kParseSlice = 64 * 1024;

// Why documents could not be parsed, for a host that tells its user.
constexpr size_t kKeptParseErrors = 16;

std::mutex& ParseErrorsLock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::string>& ParseErrors() {
  static std::vector<std::string> errors;
  return errors;
}

void RecordParseError(XML_Parser parser) {
  std::string text = XML_ErrorString(XML_GetErrorCode(parser));
  // expat counts columns from 0; editors and users count from 1.
  text += " at line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
          std::to_string(XML_GetCurrentColumnNumber(parser) + 1);
  std::lock_guard<std::mutex> guard(ParseErrorsLock());
  // A process that never clears keeps only the first few.
  if (ParseErrors().size() < kKeptParseErrors) ParseErrors().push_back(std::move(text));
}

std::u16string Decode(const XML_Char* text) {
  return zepTextFromUtf8(text, std::char_traits<char>::length(text));
}

bool IsWhitespaceOnly(const std::string& text) {
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

// Builds one document from expat's events, top down. Nothing thrown may
// unwind through expat, so a failed allocation stops the parser and is
// reported afterwards.
class TreeBuilder {
 public:
  explicit TreeBuilder(Node* document) : document(document) {}

  // S_OK, DOM_E_MALFORMED or E_OUTOFMEMORY.
  HRESULT Parse(const char* bytes, int count) {
    // No encoding argument: the document's declaration or byte-order mark
    // decides, UTF-8 otherwise.
    parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) return E_OUTOFMEMORY;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &TreeBuilder::OnStart, &TreeBuilder::OnEnd);
    XML_SetCharacterDataHandler(parser, &TreeBuilder::OnCharacters);
    // No external entity, external DTD or parameter entity is ever fetched:
    // no handler is registered to load one, so a reference to one is skipped.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    // In slices: expat copies what it is given into a buffer of its own,
    // which would otherwise grow to hold the whole text beside the caller's.
    XML_Status status = XML_STATUS_OK;
    int offset = 0;
    do {
      const int slice = count - offset < kParseSlice ? count - offset : kParseSlice;
      const bool last = offset + slice == count;
      status = XML_Parse(parser, bytes + offset, slice, last ? XML_TRUE : XML_FALSE);
      offset += slice;
      if (last) break;
    } while (status == XML_STATUS_OK);
    if (status != XML_STATUS_OK && !outOfMemory) {
      try {
        RecordParseError(parser);
      } catch (const std::bad_alloc&) {
        outOfMemory = true;
      }
    }
    XML_ParserFree(parser);
    parser = nullptr;
    if (outOfMemory) return E_OUTOFMEMORY;
    if (status != XML_STATUS_OK || document->firstChild == nullptr) return DOM_E_MALFORMED;
    return S_OK;
  }

 private:
  static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    static_cast<TreeBuilder*>(self)->Run([&](TreeBuilder& builder) {
      builder.FlushText();
      Node* element = zepDom::NewElement(builder.document, Decode(name));
      element->AddParsedAttributes(attributes);
      builder.Current()->Append(element);
      builder.open.push_back(element);
    });
  }
  static void XMLCALL OnEnd(void* self, const XML_Char* /*name*/) {
    static_cast<TreeBuilder*>(self)->Run([](TreeBuilder& builder) {
      builder.FlushText();
      builder.open.pop_back();
    });
  }
  static void XMLCALL OnCharacters(void* self, const XML_Char* text, int length) {
    static_cast<TreeBuilder*>(self)->Run(
        [&](TreeBuilder& builder) { builder.pendingText.append(text, static_cast<size_t>(length)); });
  }

  template <class F>
  void Run(F&& step) {
    if (outOfMemory) return;
    try {
      step(*this);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
      XML_StopParser(parser, XML_FALSE);
    }
  }

  Node* Current() { return open.empty() ? document : open.back(); }

  // Text between two tags becomes one text node, unless it is whitespace
  // only (indentation); expat allows no other text outside the root.
  void FlushText() {
    if (!pendingText.empty() && !IsWhitespaceOnly(pendingText) && !open.empty())
      open.back()->Append(zepDom::NewText(document, zepTextFromUtf8(pendingText.data(), pendingText.size())));
    pendingText.clear();
  }

  Node* const document;
  XML_Parser parser = nullptr;
  std::vector<Node*> open;
  std::string pendingText;
  bool outOfMemory = false;
};

class Factory final : public zepPlatformObject<IDomFactory> {
 public:
  HRESULT CreateDocument(BSTR name, IDomDocument** document) override {
    if (document == nullptr) return E_POINTER;
    *document = nullptr;
    return MakeDocument(name, document, [](Node*) { return S_OK; });
  }

  HRESULT ParseDocument(BSTR name, const void* bytes, int32_t count, IDomDocument** document) override {
    if (document == nullptr) return E_POINTER;
    *document = nullptr;
    if (count < 0) return E_INVALIDARG;
    if (bytes == nullptr && count > 0) return E_POINTER;
    return MakeDocument(name, document, [&](Node* made) {
      return TreeBuilder(made).Parse(static_cast<const char*>(bytes), static_cast<int>(count));
    });
  }

 private:
  // Makes a document, lets fill work on it and hands it out when fill
  // succeeds; otherwise the document goes with its last reference.
  template <class F>
  static HRESULT MakeDocument(BSTR name, IDomDocument** out, F&& fill) {
    IDomDocument* document = nullptr;
    try {
      IDomNode* face = zepDom::NewDocument(zepTextFromBstr(name))->Face();
      face->QueryInterface(weltUuidOf<IDomDocument>(), reinterpret_cast<void**>(&document));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    HRESULT hr;
    try {
      hr = fill(zepDom::NodeOf(document));
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
      document->Release();
      return hr;
    }
    *out = document;
    return S_OK;
  }
};

}  // namespace

std::vector<std::string> zepRuntimeTest_ParseErrors() {
  std::lock_guard<std::mutex> guard(ParseErrorsLock());
  return ParseErrors();
}

void zepRuntimeTest_ClearParseErrors() {
  std::lock_guard<std::mutex> guard(ParseErrorsLock());
  ParseErrors().clear();
}

HRESULT zepDomCreateFactory(const weltGuid& iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  Factory* factory = new (std::nothrow) Factory();
  if (factory == nullptr) return E_OUTOFMEMORY;
  void* asked = nullptr;
  HRESULT hr = factory->QueryInterface(iid, &asked);
  factory->Release();
  if (SUCCEEDED(hr)) *ppv = asked;
  return hr;
}
