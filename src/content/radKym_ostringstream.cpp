// The one instance of the answer buffer and its stream.
#include "content/radKym_ostringstream.h"

template class radKym_stringbuf<char>;
template class radKym_ostringstream<char>;
