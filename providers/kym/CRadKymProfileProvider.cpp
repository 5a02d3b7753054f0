// The profile provider adds nothing to the shared provider shape.
#include "kym/CRadKymProfileProvider.h"

CRadKymProfileProvider::CRadKymProfileProvider() : radKymProviderShell(zepDependencyMap) {}

CRadKymProfileProvider::~CRadKymProfileProvider() = default;
