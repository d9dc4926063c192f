#include <cstdio>
int main() { std::fprintf(stderr, "tarnwick-data: not yet\n"); return 0; }
