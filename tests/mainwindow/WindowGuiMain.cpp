// main() of the window's GUI tests: a private environment and a QApplication.
#include "mainwindow/WindowTestSupport.h"

int main(int argc, char** argv) {
    return tessaly::wtest::runTests(argc, argv);
}
