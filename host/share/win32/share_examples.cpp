/*
 * Returns fixed help text whose example shares COM1 over TCP on loopback.
 */
#include "host/share/share_address.h"

const char* ShareExamples() {
  return "  zovur.exe --com1 COM3 --share-com1 tcp:7001\n"
         "  then any raw TCP client on this machine at 127.0.0.1:7001 watches, and the\n"
         "  first that writes types\n";
}
