// Runs of the checks image that end in the crash report: the C library's
// abort, a library assertion and the heap's refusals reach the core
// runtime's crash routine through the routed entry points. Chosen by the
// command line ("crash=<name>"); ctest matches the report's first line.
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "checks.h"
#include "semihost.h"
#include "vora/core/log.h"

namespace {

void to_semihost(const uint8_t* data, size_t size, void*) {
    semihost_write_n(reinterpret_cast<const char*>(data), size);
}

void run_abort() {
    abort();
}

void run_assert() {
    __assert_func("library.c", 12, "parse", "length <= capacity");
}

// The results are kept where the compiler cannot drop the calls.
void* volatile kept;

// A count read at run time: the compiler sees no constant product to refuse.
volatile size_t count = 0x10000;

void run_calloc_overflow() {
    kept = calloc(count, 0x10001);
}

void run_malloc_zero() {
    kept = malloc(0);
}

struct CrashRun {
    const char* name;
    void (*run)(void);
};

constexpr CrashRun kRuns[] = {
    {"abort", run_abort},
    {"assert", run_assert},
    {"calloc_overflow", run_calloc_overflow},
    {"malloc_zero", run_malloc_zero},
};

} // namespace

bool chip_crash_run_from_command_line(void) {
    char line[128];
    semihost_command_line(line, sizeof(line));
    const char* wanted = strstr(line, "crash=");
    if(!wanted) return false;
    wanted += strlen("crash=");
    vora_log_init();
    vora_log_add_handler(VoraLogHandler{to_semihost, nullptr});
    for(const CrashRun& run : kRuns) {
        if(strcmp(wanted, run.name) == 0) {
            run.run();
            chip_check_printf("crash run %s came back\n", run.name);
            return true;
        }
    }
    chip_check_printf("no crash run named %s\n", wanted);
    return true;
}
