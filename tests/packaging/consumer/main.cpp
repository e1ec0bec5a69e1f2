// Uses the installed headers and libraries: the manager's type information
// lives in libpdev.so (its key function is there) and the key names come
// from libpdev_platform.so, so this links and runs only when both are found
// and export what the headers promise.
#include <cstdio>
#include <typeinfo>

#include "power/interfaces/msg.h"
#include "power/pdev/pdev_manager.h"

int main() {
  std::printf("sizeof(PDEV_MANAGER) = %zu\n", sizeof(PDEV_MANAGER));
  std::printf("type: %s\n", typeid(PDEV_MANAGER).name());
  std::printf("key: %s\n", utn_get_debug_string(UTN_MICRO_TNODES_SUPPLY_MAP));
  return 0;
}
