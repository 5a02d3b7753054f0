// The first base of every provider: the object base together with
// IZepAggregant, through which the host links the provider into an
// aggregation chain and hands it its initialisation XML.
#ifndef ZEP_ZEPAGGREGANT_H
#define ZEP_ZEPAGGREGANT_H

#include "welt/weltGuid.h"
#include "welt/weltObjectBase.h"
#include "welt/weltTypes.h"
#include "welt/weltUnknown.h"

class IDomNode;

class IZepAggregant : public IUnknown {
 public:
  // The getters hand out the stored pointer without a reference.
  virtual HRESULT get_OuterUnknown(IUnknown** out) = 0;
  virtual HRESULT get_NextOuterUnknown(IUnknown** out) = 0;
  virtual HRESULT put_NextOuterUnknown(IUnknown* next) = 0;
  virtual HRESULT get_NextInnerUnknown(IUnknown** out) = 0;
  // The object adopts the caller's reference to the inner object.
  virtual HRESULT put_NextInnerUnknown(IUnknown* next) = 0;
  // The component's configuration node, passed on to the provider.
  virtual HRESULT put_InitializationXml(IDomNode* xml) = 0;

 protected:
  ~IZepAggregant() = default;
};
WELT_DEFINE_INTERFACE_ID(IZepAggregant, "1C4DEBE5-A2A9-4290-9AEA-BC90373A5F8E");

class zepAggregant : public weltNontrivialObjectBase<CComMultiThreadModel>, public IZepAggregant {
 public:
  zepAggregant() : nextInner(nullptr), nextOuter(nullptr) {}

  // Gives the next inner object up when the provider is destroyed.
  void BeginDestruction() override;

  // A null out pointer answers E_POINTER rather than ending the host.
  HRESULT get_OuterUnknown(IUnknown** out) override;
  HRESULT get_NextOuterUnknown(IUnknown** out) override;
  HRESULT put_NextOuterUnknown(IUnknown* next) override;
  HRESULT get_NextInnerUnknown(IUnknown** out) override;
  // Neither takes a reference nor releases a pointer stored before: the host
  // hands its reference over.
  HRESULT put_NextInnerUnknown(IUnknown* next) override;
  // Runs SetInitializationXml inside the boundary.
  HRESULT put_InitializationXml(IDomNode* xml) override;

  // Receives the initialisation XML. Every provider overrides it and keeps
  // the node, with a reference of its own, for its Start hook.
  virtual void SetInitializationXml(IDomNode* xml);

  // Recorded by the class factory that aggregates the object; no reference.
  void SetOuterUnknown(IUnknown* unknown) { outer = unknown; }

  // The interface lookup falls back to the next inner object for the
  // identifiers that the provider's own map does not hold.
  IUnknown* InterfaceFallback() const { return nextInner; }

 protected:
  // Holds one reference, adopted from put_NextInnerUnknown.
  IUnknown* nextInner;
  // Not owned.
  IUnknown* nextOuter;
};

#endif
