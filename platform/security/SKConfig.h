// platform/security/SKConfig.h — configuration values: cloud credentials, API keys, salts and
// service addresses. None of them is ever written in the source; they come from the
// configuration file or the environment.
//
// Where a value comes from, first match wins:
//   0. a value the process set for itself with setValueForKey (not kept anywhere);
//   1. the environment variable SKANVO_<KEY>, where <KEY> is the key upper-cased with every
//      character other than a letter or digit turned into '_' ("dropbox.appKey" is read from
//      SKANVO_DROPBOX_APPKEY). A variable that is set overrides the file, even when empty.
//   2. the configuration file $XDG_CONFIG_HOME/skanvo/skanvo.conf (~/.config/skanvo/skanvo.conf
//      when XDG_CONFIG_HOME is unset, empty or relative).
//
// Configuration file format (UTF-8, one setting a line):
//   # a comment: a line whose first non-blank character is '#'
//   dropbox.appKey = abc123
//   webdav.greeting = "  kept as written, # included  "
// - Blank lines and comment lines are skipped. A '#' after a value is part of the value (keys
//   and URLs may hold one), so comments take a line of their own.
// - A key is made of letters, digits, '.', '_' and '-'. Blanks around key and value are
//   dropped; a value wrapped in double quotes keeps its inner text exactly as written.
// - A later line for the same key replaces an earlier one.
// - A malformed line (no '=', an empty or invalid key, an unclosed quote) is logged with its
//   line number only, never its content, and skipped; the other lines still count.
//
// Values are secrets: this class logs key names and line numbers, never values.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

class SKConfig {
 public:
  // The value for `key` from the environment or the configuration file; nullopt when neither
  // has it. The file is read once and kept; the environment is read at every call.
  static std::optional<std::string> stringForKey(const std::string& key);

  // As above, with `defaultValue` for a key that has no value.
  static std::string stringForKey(const std::string& key, const std::string& defaultValue);

  // The folder holding the configuration file and the keychain key: $XDG_CONFIG_HOME/skanvo,
  // else $HOME/.config/skanvo. Not created here.
  static std::filesystem::path configurationDirectory();

  // The configuration file's path: configurationDirectory()/skanvo.conf.
  static std::filesystem::path configurationFilePath();

  // Sets (or, with nullopt, removes) a value of this process's own, which comes before the
  // environment and the file. Thread-safe, unlike changing the environment while other threads
  // read it; keys match as the environment's names do (case and punctuation aside).
  static void setValueForKey(const std::string& key, const std::optional<std::string>& value);

  // Forgets the values read from the file, so that the next lookup reads it again (tests, and
  // after the environment's XDG_CONFIG_HOME changed).
  static void reload();
};
