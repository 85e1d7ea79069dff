// Linked into every test program: LeakSanitizer's list of known, bounded allocations that
// system libraries keep for the life of the process (fontconfig's and pango's caches).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango\n"
         "leak:libcairo\n"
         "leak:FcConfig\n"
         "leak:FcPattern\n";
}
