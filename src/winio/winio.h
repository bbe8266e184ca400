// The GIVEIO kernel driver on the NT family: registering, starting and
// opening it before the port is touched, and releasing it when the run ends.
#pragma once

int install_driver(const char* path);
int start_driver();
int stop_driver();
int remove_driver();

// Runs the start-up steps; ends the run through finish(1) when one fails.
void driver_startup();
// The release inside finish; returns the status, possibly turned into 1.
int driver_release(int status);
