#pragma once

/* A small command-line parser driven by a table of option records.
 *
 * Short options are a dash and a letter (several letters may share one
 * element: -abc); long options are two dashes and a name. A value is always a
 * separate element (neither --name=value nor -xvalue is split); a letter that
 * takes a value belongs last in its group. Elements that are no options are
 * moved to the end of argv in their order, where the caller finds them after
 * the loop at argv[cmdline_optidx] .. argv[argc - 1].
 *
 *   while ((c = cmdline_getopt(argc, argv, options)) >= 0) {
 *     switch (c) { case 0: break; case 'v': ...; case '?': usage; }
 *   }
 *
 * The parser state is process-wide and unguarded: one thread parses at a time,
 * and cmdline_reset() starts a new parse. Messages go to standard output. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CMDLINE_REQUIRES_VALUE 1u /* the next element is the value, whatever it is */
#define CMDLINE_ACCEPTS_VALUE 2u  /* the next element is the value unless it begins with '-' */

typedef struct {
  char code;               /* returned for the option and its short letter; 0 ends the table */
  const char* long_name;   /* name without "--", or null */
  const char* description; /* help text, or null */
  uint32_t flags;          /* CMDLINE_ flags; with both set the option accepts a value */
} cmdline_option_t;

/* Index of the next element of argv to examine; 1 at load time. */
extern int cmdline_optidx;
/* Value of the option just returned, or null. */
extern char* cmdline_optarg;

/* Forgets the previous parse: the next cmdline_getopt() starts at argv[1]. */
void cmdline_reset(void);

/* Returns the next option's code; 0 when an element that is no option was
 * moved to the end of argv, and after a missing required value (with a
 * message); '?' for an unknown option (with a message, except for -?); -1 when
 * the options are used up. Changes the order of argv. */
int cmdline_getopt(int argc, char** argv, const cmdline_option_t* table);

/* Prints the usage line and one line per option, descriptions from column 30,
 * ending with the built-in "-?,--help" line. table may be null; summary null
 * prints "[options]". */
void cmdline_usage(const cmdline_option_t* table, const char* program, const char* summary);

/* Prints "cmdline: " and then argv[first] .. argv[argc - 1], one "  <%s>" each. */
void cmdline_print(int argc, char** argv, int first);

#ifdef __cplusplus
}
#endif
