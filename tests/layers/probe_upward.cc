// Compiled with a layer's include view only. QVN_PROBE_HEADER names a header of a layer that
// the probed layer does not use (the build must fail) or one of its own (it must succeed).
#include QVN_PROBE_HEADER

int main() {
    return 0;
}
