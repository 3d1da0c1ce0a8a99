// The platform's part of Keyspool: what the system does to arguments and to failed writes.
#pragma once

// True when every argument after the program name holds exactly the text that was typed. Where
// the system hands programs text converted to a narrower encoding (Windows: the ANSI code page,
// with look-alikes and '?' for what it lacks), a converted argument is reported on standard error
// and the result is false. Call once, with main's argc and argv.
bool ArgumentsAsTyped(int argc, char** argv);

// The system's words for why the last write to standard output failed.
const char* WriteFailure();
