/* The program's dialogue written the plain way, with C stdio: printf and
   scanf on the standard streams, fopen "w" and "r" for data.txt, the same
   prompts, messages, generator and flow, and a key wait that returns at
   once. It is no part of the program: bench/run_cost.sh compiles it with
   gcc -O2 (dynamically linked, as a developer would) and counts what one
   piped run of it costs, next to the program itself. */

#include <stdio.h>
#include <string.h>
#include <time.h>

/* The record that is filled, printed, typed over, saved and read back. Its text has room for 31
   characters and the terminator, hence the width in each %31s. */
struct PhysLaw {
  char text[32];
  int integers[3];
  signed char symbol;
  float single_real;
  double double_real;
};

enum { kRecordCount = 15 };

/* Serves a failed open for writing and for reading alike. */
static const char kOpenFailure[] =
    "*** Unable to open file \".\\data.txt\".Press a key to terminate the program... ***";
static const char kUnexpectedNumber[] =
    "*** You entered unexpected number. Press a key to terminate the program... ***";

static unsigned int generator_state = 1;

/* Steps the shared state, wrapping modulo 2^32, and returns its bits 16 to 30, so 0 to 32767. From
   state 1 the new state is 2745024 and the result 41. */
static int draw_random(void) {
  generator_state = generator_state * 214013u + 2531011u;
  return (int)((generator_state >> 16) & 0x7FFFu);
}

/* Separate statements fix the order of the two draws, which one expression would leave to the
   compiler. Adding 1.0 keeps a zero draw from dividing by zero. */
static double draw_quotient(void) {
  double dividend = draw_random();
  double divisor = draw_random();
  return dividend / (divisor + 1.0);
}

/* Uses 39 draws per record; their order decides which values a given seed yields. Letters run from
   'a' to 'x', and the symbol from -128 to 127. */
static void fill_random(struct PhysLaw* record) {
  for (int i = 0; i < 31; ++i)
    record->text[i] = (char)('a' + draw_random() % 24);
  record->text[31] = '\0';
  for (int i = 0; i < 3; ++i)
    record->integers[i] = draw_random();
  record->symbol = (signed char)(draw_random() % 256 - 128);
  record->single_real = (float)draw_quotient();
  record->double_real = draw_quotient();
}

static void print_record(const struct PhysLaw* record) {
  printf("%s\n%d %d %d \n%c\n%f\n%e\n", record->text, record->integers[0], record->integers[1],
         record->integers[2], record->symbol, record->single_real, record->double_real);
}

static void enter_record(struct PhysLaw* record) {
  printf("Enter elements of the sctructure:\nstring: ");
  /* Drops the rest of a word longer than 31 characters, which the integer prompts would otherwise
     read. */
  if (scanf("%31s", record->text) == 1) scanf("%*[^ \t\n\v\f\r]");
  for (int left = 3; left >= 1; --left) {
    printf("Enter an integer (%d is/are left): ", left);
    scanf("%d", &record->integers[3 - left]);
  }
  printf("Enter a symbol: ");
  /* The leading space skips the line break left after the last integer; a bare %c would store it. */
  scanf(" %c", (char*)&record->symbol);
  printf("Enter two real numbers: ");
  scanf("%f%lf", &record->single_real, &record->double_real);
}

/* The key wait; where no console is attached it returns at once. */
static void wait_for_key(void) {}

/* Flushes before the wait so that the message is visible by then. Failures also return 0 as the
   exit status. */
static int finish(const char* message) {
  printf("%s", message);
  fflush(stdout);
  wait_for_key();
  return 0;
}

int main(void) {
  struct PhysLaw single_record;
  struct PhysLaw records[kRecordCount];
  struct PhysLaw read_back;
  /* Must precede the first fill_random, which draws from this state. */
  generator_state = (unsigned int)time(NULL);

  printf("*** An object of structure 'PhysLaw' was created. ***\n");
  fill_random(&single_record);
  printf("*** The object was initialized. Printing... ***\n");
  print_record(&single_record);
  printf("\n*** Initializing via keyboard... ***\n");
  enter_record(&single_record);
  printf("\n*** Printing the modified object... ***\n");
  print_record(&single_record);

  for (int i = 0; i < kRecordCount; ++i)
    fill_random(&records[i]);
  printf("\n*** An array of objects of structure 'PhysLaw' was created and initialized. ***\n");
  printf("*** Putting the array into file (.\\data.txt) in text-mode... ***\n");
  FILE* file = fopen("data.txt", "w");
  if (file == NULL) return finish(kOpenFailure);
  for (int i = 0; i < kRecordCount; ++i) {
    const struct PhysLaw* record = &records[i];
    fprintf(file, "%s\n%d %d %d \n%c\n%f %f\n\n", record->text, record->integers[0],
            record->integers[1], record->integers[2], record->symbol, record->single_real,
            record->double_real);
  }
  /* Closing writes out the buffered records before the file is reopened for reading. */
  fclose(file);
  printf("*** Done ***\n");

  printf(
      "*** Reading a structure from file ***\nEnter the number of desired structure (1 till %d): ",
      kRecordCount);
  int number = 0;
  /* Letters or end of input fail the first test, out-of-range numbers the others. */
  if (scanf("%d", &number) != 1 || number < 1 || number > kRecordCount) {
    return finish(kUnexpectedNumber);
  }
  file = fopen("data.txt", "r");
  if (file == NULL) return finish(kOpenFailure);
  memset(&read_back, 0, sizeof read_back);
  /* Each record is written with five line breaks, counting its blank line, so record 3 starts
     after 10. */
  for (int breaks = 5 * (number - 1); breaks > 0;) {
    int byte = fgetc(file);
    if (byte == EOF) break;
    if (byte == '\n') --breaks;
  }
  if (fscanf(file, "%31s", read_back.text) == 1) fscanf(file, "%*[^ \t\n\v\f\r]");
  fscanf(file, "%d%d%d", &read_back.integers[0], &read_back.integers[1], &read_back.integers[2]);
  fscanf(file, " %c%f%lf", (char*)&read_back.symbol, &read_back.single_real,
         &read_back.double_real);
  fclose(file);

  printf("\n*** The structure #%d is read. ***\n", number);
  print_record(&read_back);
  return finish("\n*** Press a key to finish. ***");
}
