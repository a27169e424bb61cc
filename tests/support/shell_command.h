// Runs a shell command from a test and gives what it wrote on standard output.
#pragma once

#include <string>

namespace talvor {

std::string commandOutput(const std::string& command);

}  // namespace talvor
