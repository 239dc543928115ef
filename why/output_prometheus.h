#pragma once
// The scan as metrics in the Prometheus text exposition format, for node_exporter's textfile
// collector: counts only, by mount and by wait channel, never by pid.
#include <string>
#include <vector>

#include "why/summary.h"

std::string prometheus_text(const WhyScan& scan, const std::vector<MountLine>& mounts);

// A label value as the format wants it: "\", '"' and line feeds escaped, and every byte that
// is not part of valid UTF-8 replaced by "?".
std::string label_value(const std::string& text);

// Writes `text` to a new file beside `path` (made by mkstemp, so a planted link is never
// followed), readable by all, and renames it over `path`: a reader sees the old file or the
// new one, never half of one. False with the reason in `error`.
bool replace_file(const std::string& path, const std::string& text, std::string* error);
