// The RADIUS client group provider adds nothing to the shared provider shape.
#include "kym/CRadKymNasGroupProvider.h"

CRadKymNasGroupProvider::CRadKymNasGroupProvider() : radKymProviderShell(zepDependencyMap) {}

CRadKymNasGroupProvider::~CRadKymNasGroupProvider() = default;
