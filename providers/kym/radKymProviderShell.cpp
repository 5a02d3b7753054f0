// The one instantiation of the provider shell over radKymSerializer.
#include "kym/radKymProviderShell.h"

template class radProviderShell<radKymSerializer>;
