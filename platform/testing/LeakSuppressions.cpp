// Linked into every test program: LeakSanitizer's list of known, bounded allocations that
// system libraries keep for the life of the process (fontconfig's and pango's caches), and the
// word lists tesseract's process-wide cache loses count of when engines end on several threads at
// once (it says "WARNING! LEAK!" itself; the lists are loaded once per language).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango\n"
         "leak:libcairo\n"
         "leak:FcConfig\n"
         "leak:FcPattern\n"
         "leak:tesseract::DawgLoader::Load\n"
         "leak:tesseract::SquishedDawg::read_squished_dawg\n";
}
