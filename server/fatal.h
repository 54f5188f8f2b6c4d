#pragma once
#include <string>

#include "error.h"

// Reports a fatal error (one line in <folder>/error.log when folder is not empty,
// and on standard error), shows it to the person where the system has a way
// to (a message box on Windows), and ends the process with status 1.
[[noreturn]] void fail(const std::string& folder, const Error& error);
