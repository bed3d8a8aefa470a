// The options every sanitized binary (the tests, the fuzz targets) starts with, so that a report
// fails the run however the binary is started. Options in the environment still come on top.
extern "C" {

// Stop at the first finding, and look for leaks at the end.
const char* __asan_default_options() { return "halt_on_error=1:detect_leaks=1:check_initialization_order=1"; }

// Undefined behaviour ends the process (it is also built not to recover); say where it was.
const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

const char* __lsan_default_options() { return "suppressions=" NESTKIN_LEAK_SUPPRESSIONS ":print_suppressions=0"; }

}
