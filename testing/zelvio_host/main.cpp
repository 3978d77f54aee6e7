// zelvio_container: registers libzelvio.so into a registry file, then hosts the control as a
// container would and prints what it found.
//   zelvio_container LIBRARY REGISTRY
#include <stdio.h>

#include <iostream>

#include "testing/zelvio_host/container_host.h"

int main(int argc, char** argv) {
  if (argc != 3 || argv[1][0] != '/') {
    fprintf(stderr, "usage: %s /absolute/path/libzelvio.so REGISTRY-FILE\n", argv[0]);
    return 2;
  }
  zelvio_host::HostReport report = zelvio_host::RunContainer(argv[1], argv[2]);
  zelvio_host::PrintReport(report, std::cout);
  return SUCCEEDED(report.created_by_progid) &&
                 report.progid_after_unregister == REGDB_E_CLASSNOTREG
             ? 0
             : 1;
}
