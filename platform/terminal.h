// Whether a person is looking at the output.
#ifndef KRV_PLATFORM_TERMINAL_H_
#define KRV_PLATFORM_TERMINAL_H_

namespace platform {

// True when standard output is a terminal (not a file or a pipe).
bool StandardOutputIsTerminal();

}  // namespace platform

#endif  // KRV_PLATFORM_TERMINAL_H_
