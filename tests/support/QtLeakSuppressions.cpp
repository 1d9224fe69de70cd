// LeakSanitizer: fontconfig keeps its configuration for the life of the process and never frees
// it (a known leak of the library, seen by every Qt program that lays out text). Only that
// library's allocations are suppressed; everything of ours is still checked.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
