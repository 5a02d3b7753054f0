// The managing-server provider adds nothing to the shared provider shape.
#include "kym/CRadKymQXLServerProvider.h"

CRadKymQXLServerProvider::CRadKymQXLServerProvider() : radKymProviderShell(zepDependencyMap) {}

CRadKymQXLServerProvider::~CRadKymQXLServerProvider() = default;
