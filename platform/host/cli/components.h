// The components that a host configuration lists: created through the
// library's class factories, handed their initialisation XML and started,
// in document order; stopped in the reverse order.
#ifndef RADKYM_HOST_CLI_COMPONENTS_H
#define RADKYM_HOST_CLI_COMPONENTS_H

#include <string>
#include <vector>

#include "host/jixhostObjects.h"
#include "welt/weltPtr.h"
#include "welt/weltTypes.h"
#include "zep/dom.h"
#include "zep/zepInitImplementation.h"

class weltModule;

// How a start went wrong: the HRESULT and what to tell the user.
struct hostFailure {
  HRESULT hr = S_OK;
  std::string text;
};

class hostComponents {
 public:
  hostComponents(weltModule& module, jixhostSubsystem* subsystem);
  ~hostComponents();
  hostComponents(const hostComponents&) = delete;
  hostComponents& operator=(const hostComponents&) = delete;

  // Every "component" child of the configuration's root element names its
  // class by a `progid` attribute (either ProgID form) or a `clsid`
  // attribute; the element itself is the component's initialisation XML. A
  // class that the library does not have is skipped with a warning on
  // standard error. False at the first component that cannot be created or
  // started; the ones started before stay started.
  bool StartAll(IDomElement* root, hostFailure* failure);
  // Stops the started components, the last started first, and releases them.
  // Failures are reported on standard error.
  void StopAll();

 private:
  struct Started {
    std::string name;
    weltPtr<IZepInit> init;
  };

  bool StartOne(IDomElement* element, hostFailure* failure);

  weltModule& m_module;
  weltPtr<jixhostSubsystem> m_subsystem;
  std::vector<Started> m_started;
};

#endif
