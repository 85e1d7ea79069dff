/*
 * Looks up settings in three layers: values set by the process, the environment, then a file
 * parsed on first need and kept in memory. Process values are stored under environment names, so
 * their keys match loosely, while keys from the file must match exactly, including case. gMutex
 * guards both maps. Problems in the file are logged and passed over, so a lookup answers with a
 * value or nullopt and reports no error.
 */
#include "platform/security/SKConfig.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/base/Log.h"

namespace {

// The values read from the file, loaded on first use; guarded by gMutex.
std::mutex gMutex;
// nullopt means not read yet, while an empty map means read with nothing found; an absent file is
// therefore not looked for again until reload().
std::optional<std::map<std::string, std::string>> gFileValues;
// Values the process set for itself, by environment name (so keys match as the environment's do).
std::map<std::string, std::string> gProcessValues;

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

bool validKey(const std::string& key) {
  if (key.empty()) return false;
  for (unsigned char c : key)
    if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

// "print.printer" becomes SKANVO_PRINT_PRINTER. Different keys can meet in one name: "a.b" and
// "a-b" both give SKANVO_A_B.
std::string environmentName(const std::string& key) {
  std::string name = "SKANVO_";
  for (unsigned char c : key) name += std::isalnum(c) ? static_cast<char>(std::toupper(c)) : '_';
  return name;
}

std::map<std::string, std::string> readFile(const std::filesystem::path& path) {
  std::map<std::string, std::string> values;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
      SK_LOG_ERROR("cannot read the configuration file {}", path.string());
    else
      SK_LOG_DEBUG("no configuration file at {}", path.string());
    return values;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string text = trim(line);
    // A UTF-8 byte order mark can open the file; left in place, it would make the first key
    // invalid or hide a leading '#'.
    if (number == 1 && text.rfind("\xEF\xBB\xBF", 0) == 0) text = trim(text.substr(3));
    if (text.empty() || text[0] == '#') continue;
    // The first '=' splits the line, so a value may contain more of them: "k = a=b" gives "a=b".
    size_t eq = text.find('=');
    if (eq == std::string::npos) {
      SK_LOG_WARN("configuration file {} line {}: no '=', line skipped", path.string(), number);
      continue;
    }
    std::string key = trim(text.substr(0, eq));
    std::string value = trim(text.substr(eq + 1));
    if (!validKey(key)) {
      SK_LOG_WARN("configuration file {} line {}: invalid key, line skipped", path.string(),
                  number);
      continue;
    }
    if (!value.empty() && value[0] == '"') {
      // The size test catches a lone quote, which is both the first and the last character.
      if (value.size() < 2 || value.back() != '"') {
        SK_LOG_WARN("configuration file {} line {}: unclosed quote, line skipped", path.string(),
                    number);
        continue;
      }
      // Just the outer pair is removed and there are no escapes, so a quote inside the value
      // stays.
      value = value.substr(1, value.size() - 2);
    }
    values[key] = std::move(value);
  }
  return values;
}

}  // namespace

std::optional<std::string> SKConfig::stringForKey(const std::string& key) {
  const std::string name = environmentName(key);
  {
    std::lock_guard lock(gMutex);
    if (auto set = gProcessValues.find(name); set != gProcessValues.end()) return set->second;
  }
  if (const char* env = std::getenv(name.c_str())) return std::string(env);
  std::lock_guard lock(gMutex);
  // Read while the lock is held, so that threads arriving together parse the file once.
  if (!gFileValues) gFileValues = readFile(configurationFilePath());
  auto it = gFileValues->find(key);
  if (it == gFileValues->end()) return std::nullopt;
  return it->second;
}

std::string SKConfig::stringForKey(const std::string& key, const std::string& defaultValue) {
  return stringForKey(key).value_or(defaultValue);
}

std::filesystem::path SKConfig::configurationDirectory() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // The XDG rules ignore a relative XDG_CONFIG_HOME as well as an empty one.
  if (xdg && *xdg == '/') return std::filesystem::path(xdg) / "skanvo";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/") / ".config" / "skanvo";
}

std::filesystem::path SKConfig::configurationFilePath() {
  return configurationDirectory() / "skanvo.conf";
}

void SKConfig::setValueForKey(const std::string& key, const std::optional<std::string>& value) {
  std::lock_guard lock(gMutex);
  if (value) gProcessValues[environmentName(key)] = *value;
  else gProcessValues.erase(environmentName(key));
}

void SKConfig::reload() {
  std::lock_guard lock(gMutex);
  // Values set with setValueForKey are kept.
  gFileValues.reset();
}
