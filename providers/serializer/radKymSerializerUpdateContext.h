// The staged update of a configuration-database item provider: the context
// keeps the body it was handed and applies it, on every commit, as a
// replacement of the whole collection.
#ifndef SERIALIZER_RADKYMSERIALIZERUPDATECONTEXT_H
#define SERIALIZER_RADKYMSERIALIZERUPDATECONTEXT_H

#include "welt/weltObject.h"
#include "welt/weltObjectBase.h"
#include "welt/weltPtr.h"
#include "welt/weltTypes.h"
#include "zep/resource.h"
#include "zep/zepResult.h"

class radKymSerializer;

class radKymSerializerUpdateContext : public weltNontrivialObjectBase<CComMultiThreadModel>,
                                      public IZepResourceProviderUpdateContext {
 public:
  WELT_INTERFACE_MAP_BEGIN(radKymSerializerUpdateContext)
    WELT_INTERFACE_ENTRY(IZepResourceProviderUpdateContext)
  WELT_INTERFACE_MAP_END()

  radKymSerializerUpdateContext() = default;
  ~radKymSerializerUpdateContext() override = default;

  // The provider's UpdateResource ("mode=replace_all", kept body). E_FAIL
  // when no body is kept or the update ended with a status of 300 or above.
  HRESULT CommitUpdates() override;
  // Nothing is held back, so nothing is undone; the kept body stays.
  HRESULT RollbackUpdates() override;
  // Keeps the body for the next commit; *result is not written. A null body
  // fails with zepTargetDoesNotExistException "NULL argument in GetProvider
  // call" and leaves the kept body as it was.
  HRESULT GetProvider(BSTR reserved, IUnknown* body, IZepResult** result) override;
  // A result with status 200; nothing is committed.
  HRESULT TryCommitUpdates(IZepResult** result) override;

  // Set by the creating serializer before the context is handed out.
  void Bind(radKymSerializer* serializer);

 private:
  // A reference is held so that the provider outlives the context.
  weltPtr<IZepResourceProvider> provider;
  weltPtr<IUnknown> keptBody;
};

#endif
