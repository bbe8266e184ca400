#include "cli/cli.h"

int main(int argc, char** argv) {
    tarnel_main(argc, argv);
}
