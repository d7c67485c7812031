#include <cstdio>

int main() {
  std::printf("Skelvoran %s (%s)\n", SV_VERSION, SV_ENVIRONMENT);
  return 0;
}
