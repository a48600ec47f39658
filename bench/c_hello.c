/* A C hello world: the floor of what a piped run of any C program costs.
   bench/run_cost.sh compiles it with gcc -O2 and counts it next to the
   program. */

#include <stdio.h>

int main(void) {
  printf("Hello, world!\n");
  return 0;
}
