#include "tools/pdev/tool_manager.h"
