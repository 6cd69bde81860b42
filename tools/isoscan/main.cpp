// isoscan: nuclide identification and europium-152 calibration of spectrum files.
#include <iostream>
#include <string>
#include <vector>

#include "tools/isoscan/isoscan_tool.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return isoscan_tool::RunTool(arguments, std::cout, std::cerr);
}
