// Build step of the resource pipeline: reads a module definition with the
// kernel's own parser, so that a malformed line stops the build with its file
// and line, as a compiler reports one, instead of surfacing when the program
// loads.
//
//   wreck_moddef_check FILE.def
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "kernel/module.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wreck_moddef_check FILE.def\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    win16::DefinitionError error;
    if (win16::parseModuleDefinition(text, error)) return 0;
    if (error.line)
        std::fprintf(stderr, "%s:%u: error: %s\n", argv[1], error.line, error.message.c_str());
    else
        std::fprintf(stderr, "%s: error: %s\n", argv[1], error.message.c_str());
    return 1;
}
