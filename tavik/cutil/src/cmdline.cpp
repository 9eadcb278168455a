#include "tavik/cutil/cmdline.h"

#include <cstdio>
#include <cstring>

namespace {

// Parser state between calls; see cmdline_reset().
int group_pos = 0;    // index of the letter last read in a group like -abc
int moved_count = 0;  // elements that were no options, moved to the end of argv

constexpr int kUsageColumn = 30;

const cmdline_option_t* FindByCode(const cmdline_option_t* table, char c) {
  for (const cmdline_option_t* o = table; o != nullptr && o->code != 0; ++o) {
    if (o->code == c) {
      return o;
    }
  }
  return nullptr;
}

const cmdline_option_t* FindByName(const cmdline_option_t* table, const char* name) {
  for (const cmdline_option_t* o = table; o != nullptr && o->code != 0; ++o) {
    if (o->long_name != nullptr && std::strcmp(o->long_name, name) == 0) {
      return o;
    }
  }
  return nullptr;
}

void PrintUsageLine(char code, const char* long_name, const char* description, uint32_t flags) {
  int col = std::printf("  -%c", code);
  bool accepts = (flags & CMDLINE_ACCEPTS_VALUE) != 0;
  bool needs = !accepts && (flags & CMDLINE_REQUIRES_VALUE) != 0;
  if (long_name != nullptr) {
    col += std::printf(",--%s%s", long_name, accepts ? "[=VAL]" : needs ? "=VAL" : "");
  } else {
    col += std::printf("%s", accepts ? " [<val>]" : needs ? " <val>" : "");
  }
  if (col < kUsageColumn) {
    std::printf("%*s", kUsageColumn - col, "");
  } else {
    std::printf("\n%*s", kUsageColumn, "");
  }
  std::printf("%s\n", description != nullptr ? description : "");
}

}  // namespace

extern "C" {

int cmdline_optidx = 1;
char* cmdline_optarg = nullptr;

void cmdline_reset(void) {
  group_pos = 0;
  moved_count = 0;
  cmdline_optidx = 1;
  cmdline_optarg = nullptr;
}

int cmdline_getopt(int argc, char** argv, const cmdline_option_t* table) {
  if (argc - moved_count <= cmdline_optidx || cmdline_optidx < 1) {
    return -1;
  }
  cmdline_optarg = nullptr;
  char* s = argv[cmdline_optidx];
  size_t len = std::strlen(s);
  const cmdline_option_t* found = nullptr;

  if (len > 2 && s[0] == '-' && s[1] == '-') {
    ++cmdline_optidx;
    group_pos = 0;
    found = FindByName(table, s + 2);
    if (found == nullptr) {
      std::printf("unknown option: %s\n", s + 2);
      return '?';
    }
  } else if (len < 2 || s[0] != '-') {
    // Moved elements keep their order: those already at the end move up
    // with the rest, and this one goes last.
    std::memmove(&argv[cmdline_optidx], &argv[cmdline_optidx + 1],
                 static_cast<size_t>(argc - cmdline_optidx - 1) * sizeof(char*));
    argv[argc - 1] = s;
    ++moved_count;
    return 0;
  } else {
    if (group_pos < 0 || static_cast<size_t>(group_pos) >= len - 1) {
      group_pos = 0;  // the vector changed under an open group
    }
    ++group_pos;
    char c = s[group_pos];
    bool group_open = true;
    if (static_cast<size_t>(group_pos) >= len - 1) {
      group_pos = 0;
      ++cmdline_optidx;
      group_open = false;
    }
    found = FindByCode(table, c);
    if (found == nullptr) {
      if (c != '?') {
        std::printf("unknown option: %c\n", c);
      }
      return '?';
    }
    if (group_open && (found->flags & (CMDLINE_ACCEPTS_VALUE | CMDLINE_REQUIRES_VALUE)) != 0) {
      // A value is the element after the group, so only the group's last
      // letter can take one; taking it here would leave the group position
      // pointing into the wrong element.
      if ((found->flags & CMDLINE_ACCEPTS_VALUE) == 0) {
        std::printf("missing required argument for option: %c\n", found->code);
        return 0;
      }
      return found->code;
    }
  }

  bool have_next = cmdline_optidx < argc - moved_count;
  if (found->flags & CMDLINE_ACCEPTS_VALUE) {
    if (have_next && argv[cmdline_optidx][0] != '-') {
      cmdline_optarg = argv[cmdline_optidx++];
    }
  } else if (found->flags & CMDLINE_REQUIRES_VALUE) {
    if (!have_next) {
      std::printf("missing required argument for option: %c\n", found->code);
      return 0;
    }
    cmdline_optarg = argv[cmdline_optidx++];
  }
  return found->code;
}

void cmdline_usage(const cmdline_option_t* table, const char* program, const char* summary) {
  std::printf("usage: %s %s\n", program != nullptr ? program : "",
              summary != nullptr ? summary : "[options]");
  for (const cmdline_option_t* o = table; o != nullptr && o->code != 0; ++o) {
    PrintUsageLine(o->code, o->long_name, o->description, o->flags);
  }
  PrintUsageLine('?', "help", "display command help", 0);
}

void cmdline_print(int argc, char** argv, int first) {
  std::printf("cmdline: \n");
  for (int i = first; i < argc; ++i) {
    std::printf("  <%s>\n", argv[i]);
  }
}

}  // extern "C"
