// Skanvo/commands/DocumentCommands.h — the commands that act on one open document through the
// document screen (one file each): show, export-page, the page commands and the information
// screen's info, tags and password.
#pragma once

#include <string>
#include <vector>

int SVShowCommandMain(const std::vector<std::string>& args);
int SVInfoCommandMain(const std::vector<std::string>& args);
int SVTagsCommandMain(const std::vector<std::string>& args);
int SVPasswordCommandMain(const std::vector<std::string>& args);
int SVExportCommandMain(const std::vector<std::string>& args);
int SVExportPageCommandMain(const std::vector<std::string>& args);
int SVRotatePageCommandMain(const std::vector<std::string>& args);
int SVDeletePagesCommandMain(const std::vector<std::string>& args);
int SVMovePageCommandMain(const std::vector<std::string>& args);
int SVCopyPagesCommandMain(const std::vector<std::string>& args);
int SVOcrCommandMain(const std::vector<std::string>& args);
int SVPastePagesCommandMain(const std::vector<std::string>& args);
int SVRescanCommandMain(const std::vector<std::string>& args);
int SVSeparatePagesCommandMain(const std::vector<std::string>& args);
