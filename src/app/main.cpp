#include <cstdio>

int main() {
  std::puts("torveld: the viewer is not built yet");
  return 1;
}
