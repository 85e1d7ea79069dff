// Skanvo/commands/ListCommand.h — `skanvo list`: the documents as the browser lists them.
#pragma once

#include <string>
#include <vector>

// Runs `list` with its arguments (without the word "list"):
//   [--sort newest|oldest|name|name-reverse] [--search TEXT] [--json]
// Prints one line per document (one JSON object per line with --json) in the browser's order on
// standard output. Returns 0, or 2 for bad arguments.
int SVListCommandMain(const std::vector<std::string>& args);
