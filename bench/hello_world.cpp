// The yardstick of the tool's start-up: a C++ program that prints one line
// through iostreams, built in the same build with the same flags, so that
// it loads the same C++ runtime the tool does.
#include <iostream>

int main() {
  std::cout << "hello, world\n";
  return 0;
}
