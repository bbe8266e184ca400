// The GIVEIO driver lifecycle (placeholder until the NT support lands).
#include "winio/winio.h"

int install_driver(const char*) { return -1; }
int start_driver() { return -1; }
int stop_driver() { return -1; }
int remove_driver() { return -1; }
void driver_startup() {}
int driver_release(int status) { return status; }
