// The host executable: hands control to the application library.
#include "ui/app_entry.h"

int main(int argc, char** argv) { return kivra_app_main(argc, argv); }
