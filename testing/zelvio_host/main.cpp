// zelvio_container: registers libzelvio.so into a registry file, then hosts the control as a
// container would and prints what it found.
//   zelvio_container LIBRARY REGISTRY
//   zelvio_container LIBRARY REGISTRY --camera IP PORT [USER [PASSWORD [STREAM [SECONDS
//                    [--full-screen]]]]]
// The second form shows the camera in the control's own window and prints its events; with
// --full-screen the window covers the screen (ShowMax) for the middle third of the run.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <iostream>

#include "testing/zelvio_host/container_host.h"

int main(int argc, char** argv) {
  if (argc >= 6 && argv[1][0] == '/' && strcmp(argv[3], "--camera") == 0) {
    zelvio_host::CameraRun run;
    run.ip = argv[4];
    run.port = atoi(argv[5]);
    if (argc > 6) run.user = argv[6];
    if (argc > 7) run.password = argv[7];
    if (argc > 8) run.stream_id = atoi(argv[8]);
    if (argc > 9) run.seconds = atof(argv[9]);
    if (argc > 10) run.full_screen = strcmp(argv[10], "--full-screen") == 0;
    return zelvio_host::RunCamera(argv[1], argv[2], run, std::cout, std::cerr);
  }
  if (argc != 3 || argv[1][0] != '/') {
    fprintf(stderr,
            "usage: %s /absolute/path/libzelvio.so REGISTRY-FILE\n"
            "       %s /absolute/path/libzelvio.so REGISTRY-FILE --camera IP PORT [USER [PASSWORD "
            "[STREAM [SECONDS [--full-screen]]]]]\n",
            argv[0], argv[0]);
    return 2;
  }
  zelvio_host::HostReport report = zelvio_host::RunContainer(argv[1], argv[2]);
  if (!report.load_error.empty()) {
    std::cerr << "zelvio_container: cannot load the library: " << report.load_error << "\n";
    return 1;
  }
  zelvio_host::PrintReport(report, std::cout);
  return SUCCEEDED(report.created_by_progid) &&
                 report.progid_after_unregister == REGDB_E_CLASSNOTREG
             ? 0
             : 1;
}
