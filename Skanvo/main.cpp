// skanvo — the program. The command line stands in for the touch screen: each sub-command is
// one user action carried out through the same controllers a tap would reach.
#include <cstdio>
#include <cstring>

#include "platform/base/Log.h"

namespace {

int usage(FILE* out) {
  std::fprintf(out,
               "usage: skanvo <command> [arguments]\n"
               "commands:\n"
               "  help            show this text\n");
  return out == stderr ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  sklog::configure();
  if (argc < 2 || std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0) {
    return usage(argc < 2 ? stderr : stdout);
  }
  std::fprintf(stderr, "skanvo: unknown command '%s'\n", argv[1]);
  return usage(stderr);
}
