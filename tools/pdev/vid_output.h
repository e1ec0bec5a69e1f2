// The VID table as the vid and savings commands print it.
#pragma once

#include "tools/pdev/tool_common.h"

nlohmann::ordered_json json_vid_table(const pdev::VidTable& table);
void print_vid_table(const pdev::VidTable& table);
