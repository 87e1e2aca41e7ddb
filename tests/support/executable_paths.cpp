// Prints the running executable's path as it was started, then with its links resolved, one a line:
// tests start it through links to see both rules of the platform. Never shipped.
#include <iostream>

#include "platform/system/executable_path.h"

int main() {
  std::cout << ketrona::executable_path().string() << '\n' << ketrona::resolved_executable_path().string() << '\n';
}
