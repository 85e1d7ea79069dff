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

// GCC 12's LeakSanitizer follows the thread-local blocks that libraries opened at run time (OpenCV's
// OpenCL loader among them) get through __tls_get_addr, and with this glibc it can take a garbage
// range for one and crash in its own tracer as the process ends. Those blocks hang off the
// thread's own storage, which it scans anyway, so nothing they hold is taken for a leak.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
