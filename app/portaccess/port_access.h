#pragma once

// The two exports of a port-access library, as the program loads them at run time: C linkage,
// 16-bit port addresses and values. Both libraries of this folder export these.
extern "C" {
__attribute__((visibility("default"))) short Inp32(short port_address);
__attribute__((visibility("default"))) void Out32(short port_address, short value);

// Two further exports of the libraries of this folder, which the program uses where it finds
// them (other port-access libraries lack them): why the port cannot be reached, short enough for
// a status label ("no access to /dev/port"), and what the user can do about it. Both give null
// while the port can be reached. The strings stay valid until the library is unloaded.
__attribute__((visibility("default"))) const char* PortAccessProblem();
__attribute__((visibility("default"))) const char* PortAccessRemedy();
}
