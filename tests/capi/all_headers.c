/* Compiled as C99: every public header must be usable from C. */
#include "qvn_Platform.h"

int qvn_test_all_headers_compiled_as_c(void) {
    return 1;
}
