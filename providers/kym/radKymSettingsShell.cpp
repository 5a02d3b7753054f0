// The settings providers' read frame and their record helpers.
#include "kym/radKymSettingsShell.h"

#include <vector>

#include "clients/zepLogBuffer.h"
#include "common/radCallerFault.h"
#include "common/radKymBoundedRead.h"
#include "common/radKymChange.h"
#include "common/radProviderUtility.h"
#include "common/radResourceFetch.h"
#include "common/radStoredLayout.h"
#include "common/radLogText.h"
#include "content/zepDomBuilder.h"
#include "host/jixlib.h"
#include "strings/zepText.h"
#include "strings/zepValueText.h"
#include "threads/os.h"
#include "welt/weltUnicodeString.h"
#include "zep/zepBoundary.h"
#include "zep/zepException.h"
#include "zep/zepUpdateResourceErrorResult.h"

namespace {

// Thrown when WriteRecord leaves an element open, which would answer a record cut short.
const char kUnterminatedElements[] = "invalid input content, unterminated elements";

}  // namespace

// The uri is ignored, so every path answers the same record.
HRESULT radKymSettingsShell::AnswerGet(BSTR /*uri*/, IUnknown** answer, BSTR* second) {
  if (answer == nullptr || second == nullptr) return E_POINTER;
  return zepInterfaceBoundary(sourceUnit, __LINE__, [&] {
    zepDomBuilder builder(domFactory);
    zepContentHandler& handler = builder;
    handler.StartDocument();
    {
      // The lock covers only WriteRecord's reading of the record; the answer is assembled after it
      // is released.
      os_scoped_lock lock(&mutex, true);
      WriteRecord(handler);
    }
    if (!builder.IsStackEmpty()) ZEP_THROW(zepRangeException, kUnterminatedElements);

    weltPtr<IDomDocument> document;
    builder.GetDocument(&document);
    weltPtr<IDomNode> root;
    // The answer is the document's first child, the record element itself; with no document,
    // *answer is set to null.
    if (!!document) zepDomUtility::GetFirstChild(document, root);
    *answer = root.Detach();
  });
}

HRESULT radKymSettingsShell::UpdateRecord(IUnknown* body, IZepResult** result, const char* messagePrefix,
                                          const char* stepName, std::u16string_view recordName,
                                          const radBodyShape::Element& recordShape,
                                          const std::function<bool(IDomElement*, Refusal&)>& store) {
  if (result == nullptr) return E_POINTER;
  // Copied once so that every answer text below can be built by concatenation.
  const std::string prefix = messagePrefix;
  return zepInterfaceBoundary(sourceUnit, __LINE__, [&]() -> HRESULT {
    try {
      weltPtr<IDomElement> root;
      const radCallerFault::Body read = radCallerFault::ReadBody(body, root);

      os_scoped_lock lock(&mutex, true);
      // A request that carries no record asks for nothing that could be
      // stored: answered as done, it would tell of a change not made.
      std::string fault;
      // A body that did not parse is refused with its own reason, and the record's shape is
      // checked only on a parsed body.
      if (read != radCallerFault::Body::parsed) {
        fault = radCallerFault::BodyReason(read);
      } else {
        fault = radKymSettings::RecordFault(root, recordName, recordShape);
      }
      if (!fault.empty()) {
        if (errorLog.IsEnabled())
          zepLogBuffer(&errorLog) << "warning " << stepName << " refused the update: " << fault << "\n";
        radCallerFault::Refuse(prefix + fault + "\n", result);
        return S_OK;
      }
      Refusal refusal;
      const bool stored = store(root, refusal);
      // A refusal outranks whatever store answered. A caller-fault status keeps radCallerFault's
      // own text; any other status gets "; nothing was stored." appended.
      if (refusal.Refused()) {
        if (errorLog.IsEnabled())
          zepLogBuffer(&errorLog) << "warning " << stepName << " refused the update: " << refusal.reason << "\n";
        if (refusal.status == radCallerFault::kStatus)
          radCallerFault::Refuse(prefix + refusal.reason + "\n", result);
        else
          radKymSettings::MakeResult(refusal.status, prefix + refusal.reason + "; nothing was stored.\n", result);
        return S_OK;
      }
      // A store refused by the host answers 500 and also returns E_FAIL.
      if (!stored) {
        if (errorLog.IsEnabled()) zepLogBuffer(&errorLog) << "warning " << stepName << " failed\n";
        radKymSettings::MakeResult(500, prefix + "fail!\n", result);
        return E_FAIL;
      }
      radKymSettings::MakeResult(200, prefix + "success!\n", result);
      return S_OK;
    } catch (...) {
      radKymSettings::MakeResult(500, prefix + "Resource Server Internal Exception!\n", result);
      throw;
    }
  });
}

namespace radKymSettings {

namespace {

[[noreturn]] void ThrowNotWhole(const char* property, radStoredLayout::Fault fault) {
  // Builds "the stored <property> <fault text>".
  ZEP_THROW(zepRangeException,
            (std::string("the stored ") + property + " " + radStoredLayout::FaultText(fault)).c_str());
}

}  // namespace

bool ReadNumber(const char* item, const char* property, uint32_t& value, uint32_t highest) {
  std::vector<uint8_t> buffer;
  uint16_t length = 0;
  // At most the 4 bytes of a number are read.
  const radKymBoundedRead read = radKymReadBounded(kDatabase, item, property, sizeof value, buffer, length);
  // A number of any other length would be shown by a guess at its bytes.
  if (read == radKymBoundedRead::tooLong) {
    ZEP_THROW(zepRangeException, (std::string("the stored ") + property +
                                  " is longer than the 4 bytes of a number").c_str());
  }
  // Any other outcome means the host could not give the value, which is no fault of the record.
  if (read != radKymBoundedRead::whole) return false;
  // No bytes is a stored value too, not a missing one: shown as the
  // default, it would be written back as 4 bytes the record never held.
  if (length != sizeof value) {
    // A 2-byte value, for example, throws "... is 2 bytes, not the 4 of a number".
    ZEP_THROW(zepRangeException, (std::string("the stored ") + property + " is " + std::to_string(length) +
                                  " bytes, not the 4 of a number").c_str());
  }
  radStoredLayout::Reader reader(buffer.data(), length);
  // A number above highest marks the reader failed. With highest 2 and a stored 5, End fails and
  // the read throws instead of showing 5.
  if (reader.UInt32(value) && value > highest) reader.Fail(radStoredLayout::Fault::unknownNumber);
  if (!reader.End()) ThrowNotWhole(property, reader.Result());
  return true;
}

std::string ReadNumberText(const char* item, const char* property) {
  uint32_t value = 0;
  // A stored zero gives "0"; only a missing value gives the empty text.
  return ReadNumber(item, property, value) ? std::to_string(value) : std::string();
}

std::string ReadText(const char* item, const char* property, uint16_t longest) {
  std::vector<uint8_t> buffer;
  uint16_t length = 0;
  // The text and its NUL.
  const radKymBoundedRead read =
      radKymReadBounded(kDatabase, item, property, static_cast<uint16_t>(longest + 1), buffer, length);
  std::string text;
  if (read == radKymBoundedRead::whole) {
    // Bytes after the NUL would be lost to a write of the text shown.
    std::string_view shown;
    // PaddedText accepts only NULs after the first NUL, and returns the bytes before it.
    const radStoredLayout::Fault fault = radStoredLayout::PaddedText(buffer.data(), length, shown);
    if (fault != radStoredLayout::Fault::none) ThrowNotWhole(property, fault);
    text.assign(shown);
  }
  // Shown by its start, the text would be written back cut.
  if (read == radKymBoundedRead::tooLong || text.size() > longest) {
    ZEP_THROW(zepRangeException, (std::string("the stored ") + property + " is longer than the " +
                                  std::to_string(longest) + " characters a read holds")
                                     .c_str());
  }
  return text;
}

uint16_t StoreNumber(const char* item, const char* property, uint32_t value) {
  // The value's own memory is stored, so the bytes are in the host's byte order.
  return ApplyKymChange(kDatabase, item, property, &value, sizeof value, kKymSetProperty);
}

uint16_t StoreText(const char* item, const char* property, const std::string& text) {
  // The NUL is stored with the text.
  return ApplyKymChange(kDatabase, item, property, text.c_str(), static_cast<uint32_t>(text.size() + 1),
                        kKymSetProperty);
}

weltPtr<IDomNode> FindOnFirstChildChain(IDomNode* node, std::u16string_view name) {
  weltPtr<IDomNode> at = node;
  weltUnicodeString atName;
  // Each step goes to the first child only. The loop ends at the first node whose name matches
  // unit for unit, or with an empty pointer when the chain runs out.
  while (!!at) {
    zepDomUtility::GetNodeName(at, atName);
    if (std::u16string_view(atName.m_str, atName.Length()) == name) break;
    weltPtr<IDomNode> child;
    zepDomUtility::GetFirstChild(at, child);
    at = child;
  }
  return at;
}

std::string RecordFault(IDomElement* root, std::u16string_view name, const radBodyShape::Element& shape) {
  const weltPtr<IDomNode> found = FindOnFirstChildChain(root, name);
  if (!found) return radCallerFault::WrongDocumentReason(zepText::Utf8(name));
  // A record after it would be dropped without a word.
  weltUnicodeString siblingName;
  weltPtr<IDomNode> sibling;
  // Only later siblings are searched for a duplicate name; anything before the found element is
  // left to FindUnknownAround.
  for (zepDomUtility::GetNextSibling(found, sibling); !!sibling; zepDomUtility::GetNextSibling(sibling, sibling)) {
    zepDomUtility::GetNodeName(sibling, siblingName);
    if (std::u16string_view(siblingName.m_str, siblingName.Length()) == name)
      return radCallerFault::RepeatedElement("<" + zepText::Utf8(name) + ">");
  }
  // Checks run in a fixed order: a missing record, then a repeated record, then an unknown part
  // around it, then one inside it. The first fault found is the one reported.
  radBodyShape::Unknown unknown = radBodyShape::FindUnknownAround(root, found);
  if (!unknown.Found()) unknown = radBodyShape::FindUnknown(found, shape);
  return unknown.Found() ? radBodyShape::RefusalText(unknown) : std::string();
}

bool GetAttributeText(const zepDataElement& element, BSTR name, std::u16string& value) {
  weltUnicodeString text;
  if (!element.GetAttribute(name, text)) return false;
  // Cleared only once the attribute is found, so a missing attribute leaves value as it was.
  value.clear();
  const uint32_t length = text.Length();
  for (uint32_t i = 0; i < length && text.m_str[i] != 0; ++i) value.push_back(text.m_str[i]);
  return true;
}

void RefuseValue(std::u16string_view text, const char* attribute, const std::string& why,
                 radKymSettingsShell::Refusal& refusal) {
  // Wrapped as a caller fault, the refusal carries the 400 status.
  refusal = radCallerFault::Refusal::CallerFault(
      radCallerFault::ValueRefusal(radCallerFault::ShownValue(text), attribute, why));
}

bool ReadUnsigned32(std::u16string_view text, const char* attribute, uint32_t& value,
                    radKymSettingsShell::Refusal& refusal) {
  const zepValueText::Reading read = zepValueText::ReadUInt32(text, value);
  if (read == zepValueText::Reading::whole) return true;
  // Only a whole reading is accepted: "12abc" is refused with the range 0..UINT32_MAX named in the
  // reason, not stored as 12.
  RefuseValue(text, attribute, zepValueText::NumberRefusal(read, 0, UINT32_MAX), refusal);
  return false;
}

bool ReadBoolean(std::u16string_view text, const char* attribute, bool& value, radKymSettingsShell::Refusal& refusal) {
  const zepValueText::Reading read = zepValueText::ReadBoolean(text, value);
  if (read == zepValueText::Reading::whole) return true;
  // Refused the same way as a number, with the boolean reading's own reason.
  RefuseValue(text, attribute, zepValueText::BooleanRefusal(read), refusal);
  return false;
}

void MakeResult(int32_t status, const std::string& text, IZepResult** result) {
  // The text's buffer is handed over only for the length of the call.
  zepUpdateResourceErrorResult::MakeResult(status, text.c_str(), result);
}

}  // namespace radKymSettings
