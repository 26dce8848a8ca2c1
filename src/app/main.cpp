// tessaly: the desktop program.
#include "app/TessalyApp.h"

int main(int argc, char** argv) {
    return tessaly::runTessaly(argc, argv);
}
