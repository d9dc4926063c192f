// Linked into every program of a sanitized build (TARNWICK_SANITIZE): the sanitizers' own defaults, so that a
// test run by hand, by ctest or as a child process behaves as the test command's run does. ASAN_OPTIONS,
// UBSAN_OPTIONS and LSAN_OPTIONS in the environment still override each setting.

#define TARNWICK_SANITIZER_HOOK extern "C" __attribute__((visibility("default"), used))

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

// The program's zero-initialised data (from the linker's __bss_start to _end) is mostly the sanitizers' own tables:
// about 10 MB of stack-trace store, nearly all of it never written. The leak check at exit reads all of it,
// one page fault per untouched 4 KB page (some 2,600 faults, about 45 ms of processor time on these virtual
// machines, in every process a test starts). Marked for transparent huge pages before anything is stored there,
// each untouched 2 MB of it costs one fault instead of 512 (the ends, not on a 2 MB boundary, still take 4 KB
// pages: a start and exit of tarnwick-data takes about 2,400 faults instead of 3,900). The kernel applies this only
// where its huge pages are set to "madvise" or "always"; elsewhere the call changes nothing. What is scanned and
// checked does not change.
extern "C" char __bss_start[] __attribute__((weak));
extern "C" char _end[] __attribute__((weak));

static void adviseHugeBss() {
    static bool done = false;
    if (done || !__bss_start || !_end) return;
    done = true;
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(__bss_start) + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(_end) & ~(huge - 1);
    // The system call itself: this runs while the sanitizer starts, before its interceptors are set up.
    if (end > begin) syscall(SYS_madvise, begin, end - begin, MADV_HUGEPAGE);
}

// Leaks are checked at exit; the first report of any kind ends the program with a failure.
// clear_shadow_mmap_threshold: the shadow of a large block is cleared with memset, never by mapping fresh pages
// over it. A mapping laid over pages in use makes the kernel flush the address translations of every processor
// the process runs on, which on these virtual machines costs far more than the memset (half the processor time
// of a receive run). What is checked does not change: the shadow holds the same bytes either way.
TARNWICK_SANITIZER_HOOK const char* __asan_default_options() {
    adviseHugeBss();  // the sanitizer asks for its options first thing, before its tables are used
    return "detect_leaks=1:halt_on_error=1:abort_on_error=0:"
           "detect_stack_use_after_return=0:check_initialization_order=1:"
           "clear_shadow_mmap_threshold=1073741824";
}

TARNWICK_SANITIZER_HOOK const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}

// A report names the suppressions it used; a run without a leak says nothing.
TARNWICK_SANITIZER_HOOK const char* __lsan_default_options() {
    return "print_suppressions=0";
}

// Leaks inside system libraries only, never in our code: each entry names a library and why it is there.
TARNWICK_SANITIZER_HOOK const char* __lsan_default_suppressions() {
    // fontconfig keeps its caches (patterns, language sets) for the life of the process and frees
    // them only in FcFini, which Qt never calls: Qt's font database asks for them in every widget test.
    // libdbus allocates its per-connection and per-thread data once and keeps it (Qt's D-Bus platform
    // services under xcb, in the real window of the demo test).
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}
