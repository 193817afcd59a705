// A port-access library whose Out32 throws once a relay is to be switched on, standing for a
// firing whose handler fails (memory running out, say): LEXARO_TEST_THROW=bad_alloc throws
// std::bad_alloc, anything else a std::runtime_error. Inp32 reads 0.

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "app/portaccess/port_access.h"

short Inp32(short) {
    return 0;
}

void Out32(short, short value) {
    if (value == 0) return;
    const char* kind = std::getenv("LEXARO_TEST_THROW");
    if (kind && std::strcmp(kind, "bad_alloc") == 0) throw std::bad_alloc();
    throw std::runtime_error("the port caught fire");
}
