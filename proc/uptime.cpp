/*
 * Checks the number for finiteness after reading it, since fscanf's %lf also accepts inf and nan.
 */
#include "proc/uptime.h"

#include <cmath>
#include <cstdio>

double read_uptime(const char* root) {
    char path[300];
    std::snprintf(path, sizeof path, "%s/uptime", root);
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    double uptime = -1;
    if (std::fscanf(f, "%lf", &uptime) != 1 || !std::isfinite(uptime)) uptime = -1;
    std::fclose(f);
    return uptime;
}
