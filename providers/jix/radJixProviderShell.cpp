// The one instantiation of the provider shell over radJixSerializer.
#include "jix/radJixProviderShell.h"

template class radProviderShell<radJixSerializer>;
