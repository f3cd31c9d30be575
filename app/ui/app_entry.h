#pragma once

// The application library's entry point, called by the host executable.
extern "C" __attribute__((visibility("default"))) int kivra_app_main(int argc, char** argv);
