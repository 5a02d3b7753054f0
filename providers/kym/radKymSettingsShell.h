// The shell of the three settings providers, each of which maps one fixed
// record of the configuration database to one XML element and back: the
// read frame they share and the helpers through which they read and store
// their record.
#ifndef KYM_RADKYMSETTINGSSHELL_H
#define KYM_RADKYMSETTINGSSHELL_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "common/radBodyShape.h"
#include "common/radCallerFault.h"
#include "common/radJixSerializer.h"
#include "common/radProviderShell.h"
#include "content/zepContentHandler.h"
#include "content/zepDomUtility.h"
#include "welt/weltPtr.h"
#include "welt/weltTypes.h"
#include "zep/dom.h"
#include "zep/zepResult.h"

// A settings provider derives from the shell and from its CComCoClass, adds
// its interface map and dependency map, writes its record in WriteRecord
// and overrides UpdateResource.
class radKymSettingsShell : public radProviderShell<radJixSerializer> {
 public:
  // Every read, whatever its path ("ping" included), answers the element
  // that WriteRecord writes under the serializer mutex. E_POINTER for a null
  // out pointer; *second is never written. A failure is reported with a
  // level that names the provider's source unit.
  HRESULT AnswerGet(BSTR uri, IUnknown** answer, BSTR* second) override;

  // Why an update stored nothing: a value that the record cannot hold
  // (403), or one that no record keeps, a NUL in it (400, its text saying
  // itself that nothing is stored).
  using Refusal = radCallerFault::Refusal;

 protected:
  // sourceUnit: the name under which the provider's interface methods
  // report exceptions; a literal that lives as long as the class.
  radKymSettingsShell(const char* const* dependencyMap, const char* sourceUnit)
      : radProviderShell<radJixSerializer>(dependencyMap), sourceUnit(sourceUnit) {}
  ~radKymSettingsShell() override = default;

  // Reads the record and writes its one element, closed.
  virtual void WriteRecord(zepContentHandler& handler) = 0;

  // The update frame of a record that a put rewrites: under the serializer
  // mutex, store gets the body's root element and answers false when the
  // host refused a store, or sets refusal when nothing was stored because a
  // value cannot be. The answer carries messagePrefix and "success!" (200),
  // the refusal with its status, or "fail!" (500, E_FAIL). A body that is
  // none, empty, no XML, holds no element recordName on the chain of first
  // children, holds it twice or holds a part that recordShape does not
  // know (RecordFault) is refused (400) before store runs. stepName names
  // the step in the warnings logged.
  HRESULT UpdateRecord(IUnknown* body, IZepResult** result, const char* messagePrefix, const char* stepName,
                       std::u16string_view recordName, const radBodyShape::Element& recordShape,
                       const std::function<bool(IDomElement* root, Refusal& refusal)>& store);

  const char* const sourceUnit;
};

// What the settings providers share beyond the read frame.
namespace radKymSettings {

// The database of every settings record.
inline constexpr char kDatabase[] = "Policy";

// The property's 4-byte number in the host's byte order; false when the
// host cannot give it. Throws zepRangeException naming the property when
// the stored value has another length, no bytes included, or holds a number
// above highest: a read shows no number it would have to guess at, and none
// that its text form would write back as another.
bool ReadNumber(const char* item, const char* property, uint32_t& value, uint32_t highest = UINT32_MAX);
// The number as unsigned decimal text, or the empty text when ReadNumber
// finds none.
std::string ReadNumberText(const char* item, const char* property);
// The property's text, the bytes up to the first NUL; the empty text when
// the host cannot give it or gives no bytes. Only NULs may follow that
// NUL, which a write leaves out. Throws zepRangeException naming the
// property when the text is longer than longest characters or bytes follow
// its NUL: the record's element is never shown with a cut value.
std::string ReadText(const char* item, const char* property, uint16_t longest);

// Stores the number as 4 bytes in the host's byte order, or the text and
// one NUL, with the cache notification; the host's status (0 stored). A
// text too long for a property is refused with a non-zero status before
// anything is stored.
uint16_t StoreNumber(const char* item, const char* property, uint32_t value);
uint16_t StoreText(const char* item, const char* property, const std::string& text);

// The element named name on the chain of first children that starts at
// node itself; siblings are never visited. Empty when the chain has none.
weltPtr<IDomNode> FindOnFirstChildChain(IDomNode* node, std::u16string_view name);

// Why a body holds no one record named name: none on the chain of first
// children (not the document the URL names), another after it among its
// siblings (sent twice, one would be dropped), or a part around it or in it
// that shape (the record as a read shows it) does not know, which would be
// passed over. Empty when it holds one whole record.
std::string RecordFault(IDomElement* root, std::u16string_view name, const radBodyShape::Element& shape);

// The attribute's units up to its first zero unit; false when the element
// has no such attribute.
bool GetAttributeText(const zepDataElement& element, BSTR name, std::u16string& value);

// The attribute's text read whole as an unsigned 32-bit number, or as a
// boolean (zepValueText); otherwise false, with refusal saying (400) which
// attribute and text were refused: read by its start, the text would store
// another value than the one sent.
bool ReadUnsigned32(std::u16string_view text, const char* attribute, uint32_t& value,
                    radKymSettingsShell::Refusal& refusal);
bool ReadBoolean(std::u16string_view text, const char* attribute, bool& value, radKymSettingsShell::Refusal& refusal);
// Sets refusal (400) to "Invalid Request, the value '<text>' of '<attribute>'
// <why>: nothing is stored!", the text shown by its start.
void RefuseValue(std::u16string_view text, const char* attribute, const std::string& why,
                 radKymSettingsShell::Refusal& refusal);

// A result object with the status and the text (MakeErrorResult), handed
// out at *result with one reference.
void MakeResult(int32_t status, const std::string& text, IZepResult** result);

}  // namespace radKymSettings

#endif
