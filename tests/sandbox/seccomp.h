#ifndef DORVANE_TEST_SECCOMP_H
#define DORVANE_TEST_SECCOMP_H

// Whether this processor has a filter below.
bool seccomp_supported();

// Makes every later setregid of this process and its children fail with
// EPERM. As root it leaves no_new_privs off, which would also switch off the
// set-group-ID bit of a launcher started afterwards. False if it could not.
bool block_setregid();
// Likewise for getting and setting resource limits, and for setting signal
// dispositions.
bool block_resource_limits();
// Only setting them: reading a limit still works.
bool block_setting_resource_limits();
bool block_signal_dispositions();

#endif
