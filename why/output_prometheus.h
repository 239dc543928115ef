#pragma once
// The scan as metrics in the Prometheus text exposition format, for node_exporter's textfile
// collector: counts only, by mount and by wait channel, never by pid.
#include <string>
#include <vector>

#include "why/summary.h"

std::string prometheus_text(const TaskScan& scan, const std::vector<MountLine>& mounts);

// A label value as the format wants it: "\", '"' and line feeds escaped, and every byte that
// is not part of valid UTF-8 replaced by "?".
std::string label_value(const std::string& text);

// Replaces `path` by a file holding `text`, as replace_whole_file does (proc/whole_file.h):
// a reader sees the old file or the new one, never half of one. False with "cannot write
// PATH: REASON" in `error`.
bool replace_file(const std::string& path, const std::string& text, std::string* error);
