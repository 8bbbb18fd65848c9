/*
 * Supplies sample commands for the help text on POSIX systems, with socat as the client.
 */
#include "host/share/share_address.h"

const char* ShareExamples() {
  return "  zovur --com1 /dev/ttyUSB0 --share-com1 unix:/tmp/com1.sock\n"
         "  socat -u UNIX-CONNECT:/tmp/com1.sock -                  watch\n"
         "  socat -,rawer,escape=0x1d UNIX-CONNECT:/tmp/com1.sock   type too; Ctrl-] ends\n";
}
