// Macro expansion of template lines and result lines.
#ifndef KRV_SERVER_TEMPLATES_H_
#define KRV_SERVER_TEMPLATES_H_

#include <string>

#include "server/run_context.h"

// Replaces every "$" and letter by its value; values are not expanded
// again, and the result is cut to 255 bytes. A "$" that ends the line is
// copied as it stands.
std::string ExpandLine(const RunContext& ctx, const std::string& line);
std::string MacroValue(const RunContext& ctx, char letter);

#endif  // KRV_SERVER_TEMPLATES_H_
