// The sanitizer build's defaults for the programs that load both shared libraries.
#if defined(__SANITIZE_ADDRESS__)
// Both libraries carry their own copy of the support module, exported data included, as a host
// loads them side by side; the sanitizer's one-definition check would refuse that by design.
extern "C" const char *__asan_default_options() {
    return "detect_odr_violation=0";
}
#endif
