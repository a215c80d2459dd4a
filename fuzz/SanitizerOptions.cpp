// Built into every fuzz target. AddressSanitizer keeps freed memory in
// quarantine to catch late uses, and the stack of every allocation. A fuzz
// run allocates and frees small blocks millions of times: with the default
// 256 MB quarantine each new block comes from memory long out of the caches,
// and the allocator's cache misses were most of the run's time (hundreds of
// megabytes resident, too). One input frees far less than a megabyte, so a
// use after free within an input is still caught. To see where a block of a
// crash was allocated and freed, run its input again with
// ASAN_OPTIONS=malloc_context_size=30.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=1:thread_local_quarantine_size_kb=64:malloc_context_size=0";
}
