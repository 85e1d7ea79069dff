// bench/common/BenchHome.h — a benchmark program's main: the benchmarks run in a scratch folder
// that is also the app home, removed afterwards. Header-only.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

// Makes the scratch folder, points SKANVO_HOME into it, stores it in `root`, runs the
// benchmarks `argv` asks for and removes the folder. The program's exit status.
inline int benchRunInScratchHome(int argc, char** argv, std::filesystem::path& root) {
  std::string pattern = (std::filesystem::temp_directory_path() / "skanvo-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  root = pattern;
  ::setenv("SKANVO_HOME", (root / "home").c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(root);
  return 0;
}
