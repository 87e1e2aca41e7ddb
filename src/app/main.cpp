#include "app/launcher_setup.h"

int main() { ketrona::run_launcher({}); }
