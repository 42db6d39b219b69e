#include <cstdio>
int main() { std::fputs("panora-msg: no sub-commands yet\n", stderr); return 2; }
