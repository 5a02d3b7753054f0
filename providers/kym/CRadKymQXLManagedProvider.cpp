// The managed-server provider adds nothing to the shared provider shape.
#include "kym/CRadKymQXLManagedProvider.h"

CRadKymQXLManagedProvider::CRadKymQXLManagedProvider() : radKymProviderShell(zepDependencyMap) {}

CRadKymQXLManagedProvider::~CRadKymQXLManagedProvider() = default;
