// tidewell: the tray application.
#include "shell/platform/application.h"

int main(int argc, char** argv) { return tidewell::runApplication(argc, argv); }
