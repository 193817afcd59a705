#pragma once

// The two exports of a port-access library, as the program loads them at run time: C linkage,
// 16-bit port addresses and values. Both libraries of this folder export exactly these.
extern "C" {
__attribute__((visibility("default"))) short Inp32(short port_address);
__attribute__((visibility("default"))) void Out32(short port_address, short value);
}
