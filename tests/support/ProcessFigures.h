#pragma once
// Figures of this process that the tests of bounded use read: the memory it holds in RAM (its
// resident set on Linux, its working set on Windows), the descriptors or handles it has open,
// and the processor time of the calling thread. One backend a system.

namespace kelvane::test {

// In bytes; -1 when the system does not tell.
long long ResidentBytes();

// Open descriptors on Linux, open handles of any kind on Windows; -1 when the system does
// not tell.
int OpenHandles();

// The processor time the calling thread has used so far, user and system, in seconds.
double ThreadCpuSeconds();

}  // namespace kelvane::test
