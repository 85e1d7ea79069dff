// Skanvo/core/UIDevice+HXFax.h — the installation identifier that support e-mails and the
// feedback prompt carry.
#pragma once

#include <string>

namespace UIDevice_HXFax {

// The machine's vendor identifier without hyphens (32 hexadecimal digits); failing that a new
// random UUID's text without hyphens; failing that the current time written twice in hexadecimal.
std::string guaranteedHashedIdentifier();

// The base identifier followed by the lower-case SHA-1 of the base identifier and the app's salt.
// The base is the user default "SettingsFaxIDValue" when "UseSettingsFaxID" is on, else the
// keychain item (service "UUIDForFax", account "Skanvo"), created on first use. Computed once per
// run. The salt is the configuration value "fax_id_salt"; without one, a random salt made for this
// installation and kept in the keychain (service "UUIDForFaxSalt") serves, so nothing secret is
// built into the program.
std::string hashedIdentifier();

}  // namespace UIDevice_HXFax
