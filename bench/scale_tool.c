/* The input generator, output check and baseline reader of bench/scale.sh:
 *   scale_tool gen CASE BYTES   writes the answers of CASE, BYTES long, to
 *                               standard output (a pipe widened to 1 MiB)
 *   scale_tool check CASE       checks the program's output on standard input
 *   scale_tool baseline         a plain getc_unlocked loop over standard input
 * The cases are described in bench/scale.sh. The generator writes each case
 * from a buffer prepared once, in 1 MiB writes, so it runs well ahead of any
 * reader; its random bytes come from a fixed seed, so the check can
 * regenerate them. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define CHUNK (1u << 20)
static unsigned char block[CHUNK];
static uint64_t state = 0x9E3779B97F4A7C15u; /* fixed seed: the check regenerates it */

static uint64_t next_random(void) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

static int is_space(unsigned char c) {
  return c == ' ' || (c >= 9 && c <= 13);
}

/* Fills `block` for a case; returns 0 for an unknown case. */
static int prepare(const char* name) {
  for (uint32_t i = 0; i < CHUNK; ++i) {
    unsigned char c;
    if (strcmp(name, "word") == 0) {
      c = (unsigned char)('a' + i % 26);
    } else if (strcmp(name, "integer") == 0) {
      c = (unsigned char)('0' + next_random() % 10);
    } else if (strcmp(name, "real") == 0) {
      c = '0';
    } else if (strcmp(name, "space") == 0) {
      c = (unsigned char)" \t\n\v\f\r"[i % 6];
    } else if (strcmp(name, "random") == 0) {
      do
        c = (unsigned char)next_random();
      while (is_space(c));
    } else if (strcmp(name, "noise") == 0) {
      c = (unsigned char)next_random();
    } else {
      return 0;
    }
    block[i] = c;
  }
  return 1;
}

static void put(const void* bytes, size_t size) {
  const char* p = bytes;
  while (size > 0) {
    ssize_t n = write(1, p, size);
    if (n <= 0) exit(0); /* the reader has gone: nothing more to deliver */
    p += n;
    size -= (size_t)n;
  }
}

static void put_text(const char* text) {
  put(text, strlen(text));
}

/* `count` bytes from the prepared block, cycling through it. */
static void put_block(uint64_t count) {
  while (count > 0) {
    size_t n = count < CHUNK ? (size_t)count : CHUNK;
    put(block, n);
    count -= n;
  }
}

static const char* const tail = " 1 2 3 Q 0.5 0.25 7\n";

static int generate(const char* name, uint64_t size) {
  signal(SIGPIPE, SIG_IGN);
  fcntl(1, F_SETPIPE_SZ, (int)CHUNK);
  if (!prepare(name)) return 2;
  if (strcmp(name, "word") == 0 || strcmp(name, "random") == 0) {
    put_block(size);
    put_text(tail);
  } else if (strcmp(name, "integer") == 0) {
    /* Any digits times 10^34 vanish modulo 2^32: the value is 42. */
    put_text("w ");
    put_block(size - 34);
    put_text("0000000000000000000000000000000042 2 3 Q 0.5 0.25 7\n");
  } else if (strcmp(name, "real") == 0) {
    uint64_t integer_zeros = size / 2 - 8, fraction_zeros = size - size / 2 - 2;
    char exponent[32];
    snprintf(exponent, sizeof exponent, "e-%llu", (unsigned long long)integer_zeros);
    put_text("w 1 2 3 Q 16777217");
    put_block(integer_zeros);
    put_text(".");
    put_block(fraction_zeros);
    put_text("1");
    put_text(exponent);
    put_text(" 0.25 7\n");
  } else if (strcmp(name, "space") == 0) {
    put_block(size);
    put_text("w 1 2 3 Q 0.5 0.25 7\n");
  } else {
    put_block(size);
  }
  return 0;
}

static char output[1 << 20];

static const char* find(const char* from, size_t length, const char* text) {
  return memmem(from, length, text, strlen(text));
}

/* Checks the program's output on standard input for a case. */
static int check(const char* name) {
  size_t length = fread(output, 1, sizeof output, stdin);
  const char* end_message = "\n*** Press a key to finish. ***";
  size_t end_length = strlen(end_message);
  if (strcmp(name, "noise") == 0) {
    const char* endings[] = {end_message, "Press a key to terminate the program... ***"};
    for (int i = 0; i < 2; ++i) {
      size_t n = strlen(endings[i]);
      if (length >= n && memcmp(output + length - n, endings[i], n) == 0) return 0;
    }
    fprintf(stderr, "no closing message at the end of the output\n");
    return 1;
  }
  /* The expected lines, built piece by piece: the word may hold zero bytes. */
  char expected[256];
  size_t count = 0;
  const char* head = "\n*** Printing the modified object... ***\n";
  memcpy(expected, head, strlen(head));
  count += strlen(head);
  if (strcmp(name, "word") == 0 || strcmp(name, "random") == 0) {
    prepare(name);
    memcpy(expected + count, block, 31);
    count += 31;
  } else {
    expected[count++] = 'w';
  }
  count +=
      (size_t)snprintf(expected + count, sizeof expected - count, "\n%s \nQ\n%s\n2.500000e-001\n",
                       strcmp(name, "integer") == 0 ? "42 2 3" : "1 2 3",
                       strcmp(name, "real") == 0 ? "16777218.000000" : "0.500000");
  const char* at = find(output, length, head);
  if (at == NULL || (size_t)(output + length - at) < count || memcmp(at, expected, count) != 0) {
    fprintf(stderr, "the modified record is not the expected one\n");
    return 1;
  }
  if (find(output, length, "\n*** The structure #7 is read. ***\n") == NULL ||
      length < end_length || memcmp(output + length - end_length, end_message, end_length) != 0) {
    fprintf(stderr, "record 7 was not read back, or the closing message is missing\n");
    return 1;
  }
  return 0;
}

/* The baseline: a plain byte loop over standard input. */
static int baseline(void) {
  unsigned long long count = 0, sum = 0;
  int c;
  while ((c = getc_unlocked(stdin)) != EOF) {
    ++count;
    sum += (unsigned)c;
  }
  printf("%llu %llu\n", count, sum);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "gen") == 0)
    return generate(argv[2], strtoull(argv[3], NULL, 10));
  if (argc == 3 && strcmp(argv[1], "check") == 0) return check(argv[2]);
  if (argc == 2 && strcmp(argv[1], "baseline") == 0) return baseline();
  fprintf(stderr, "usage: gen CASE BYTES | check CASE | baseline\n");
  return 2;
}
