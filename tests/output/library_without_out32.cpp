// A port-access library that lacks Out32, for the test of a library with a missing export.

extern "C" __attribute__((visibility("default"))) short Inp32(short) {
    return 0;
}
