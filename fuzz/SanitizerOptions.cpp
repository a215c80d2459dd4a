// Built into every fuzz target. AddressSanitizer keeps up to 256 MB of freed
// memory in quarantine to catch late uses, and the stack of every allocation;
// a fuzz run allocates and frees small blocks millions of times, so the
// defaults show as hundreds of megabytes of resident memory and most of the
// run's time. A use after free within one input is still caught. To see
// where a block of a crash was allocated and freed, run its input again with
// ASAN_OPTIONS=malloc_context_size=30.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16:malloc_context_size=0";
}
