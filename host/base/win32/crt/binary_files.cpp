// Files are opened in binary mode, as on POSIX: the CRT's default text mode
// would turn CR LF into LF and end a read at the first Ctrl-Z byte.
#include <fcntl.h>
#include <stdlib.h>

namespace {

__attribute__((constructor)) void OpenFilesInBinaryMode() { _fmode = _O_BINARY; }

}  // namespace
