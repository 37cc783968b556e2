/*
 * Hands the process arguments to launcher_main and returns its exit code.
 */
#include "main/launcher_main.hpp"
#include "platform/system.hpp"

int main(int argc, char** argv) {
    return quillmarsh::launcher_main(quillmarsh::platform::process_arguments(argc, argv));
}
