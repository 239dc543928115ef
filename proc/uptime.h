#pragma once
// The uptime file of a tree laid out like /proc.

// Seconds since boot from `root`/uptime (its first number, as "%lf" reads it); -1 when the
// file cannot be read or holds no finite number.
double read_uptime(const char* root);
