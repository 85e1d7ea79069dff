// Skanvo/commands/ServeCommand.h — `skanvo serve`: the browser's Wi-Fi button.
#pragma once

#include <string>
#include <vector>

int SVServeCommandMain(const std::vector<std::string>& args);
