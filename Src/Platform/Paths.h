// File and folder names: existence, the current directory, the program's folder, path pieces.
#pragma once
#include <string>

namespace tw::platform {

bool FileExists(const std::string& APath);
std::string CurrentDirectory();

// Appends "/" unless the folder is empty or already ends with one.
std::string IncludeTrailingPathDelimiter(const std::string& AFolder);

// Splits a path into folder (with its trailing "/") and bare file name.
void SplitPath(const std::string& APath, std::string& AFolder, std::string& AFile);

// The folder that holds the running program, with a trailing "/".
std::string ProgramFolder();

}  // namespace tw::platform
