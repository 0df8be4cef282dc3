#include "core/startup.h"

int main(int argc, char** argv) { qora::RunShell(argc, argv); }
