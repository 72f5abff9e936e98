// Sanitizer defaults of every test executable: leaks are findings, failed allocations return null so
// allocation-failure paths can be tested, odr checks stay off because bundles may share helpers; a data
// race fails the test. The environment can still override them.

extern "C" const char* __asan_default_options() {
    return "detect_leaks=1:detect_odr_violation=0:allocator_may_return_null=1";
}

extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

extern "C" const char* __tsan_default_options() { return "halt_on_error=1:second_deadlock_stack=1"; }
