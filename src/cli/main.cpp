#include "cli/cli.h"
#include "platform/files.h"

int main(int argc, char** argv) {
    // Before any file is opened, so that none takes a closed stream's number.
    os_fix_standard_streams();
    return tarnel_main(argc, argv);
}
