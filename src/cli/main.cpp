#include "cli/cli.h"

int main(int argc, char** argv) {
    return tarnel_main(argc, argv);
}
