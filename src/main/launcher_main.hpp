#pragma once
#include <string>
#include <vector>

namespace quillmarsh {

// The launcher's entry point: the process arguments (argument 0 included) to the exit code.
int launcher_main(const std::vector<std::string>& args);

}  // namespace quillmarsh
