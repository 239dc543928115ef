#pragma once
// Start-up of every program of the suite, before it opens the display.

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed (hangscope >&-).
// Otherwise the X connection would take one of them, and the report printed on standard
// output would go to the X server, which then waits for the rest of a request forever.
void qk_open_std_fds();
